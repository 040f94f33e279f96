/*
 * Turns the scripted lines of an exam's listening parts into cached 16 kHz mono WAV files, and
 * maps parts to and from the names used in their addresses. partAudioWav is the entry point: it
 * checks the part, builds the file name from partAudioName plus a digest of the lines, returns an
 * existing file, and otherwise calls renderDialogue. renderDialogue holds dict::fliteMutex() for
 * the whole synthesis, because voiceFor and the flite calls share global state. It publishes its
 * result by renaming a temporary file. parsePartAudioName accepts only the exact spelling that
 * partAudioName produces, and only for a part that has lines.
 */
#include "exams/listening_audio.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "dict/audio.h"

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
}

namespace lumo::server::exams {

namespace {

constexpr int kRate = 16000;
// 4800 samples, 0.3 s of silence, placed before the first line and also after the last one.
constexpr int kLeadIn = kRate * 3 / 10;   // before the first line
// 9600 samples, 0.6 s, placed after each line except the last.
constexpr int kPause = kRate * 6 / 10;    // between speakers

// Under dict::fliteMutex(): flite's voices and lexicon are global state.
cst_voice* voiceFor(const std::string& speaker) {
    // These are loaded on the first call only. The statics have no lock of their own, so every
    // caller must already hold dict::fliteMutex().
    static cst_voice* woman = nullptr;
    static cst_voice* man = nullptr;
    static cst_voice* narrator = nullptr;
    static bool ready = false;
    if (!ready) {
        flite_init();
        woman = register_cmu_us_slt(nullptr);
        man = register_cmu_us_rms(nullptr);
        narrator = register_cmu_us_kal16(nullptr);
        ready = true;
    }
    // Any speaker other than "man" or "narrator" gets the woman's voice; parsePaper admits only
    // the three names.
    if (speaker == "man") return man;
    if (speaker == "narrator") return narrator;
    return woman;
}

// An 8-byte libsodium generichash (BLAKE2b) of every line's voice and text, each followed by a
// newline, returned as 16 hex characters. Changing, adding, removing or reordering a line changes
// the file name, so an old recording is not reused.
std::string digestOf(const std::vector<AudioLine>& lines) {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, 8);
    for (const auto& l : lines) {
        const std::string item = l.voice + '\n' + l.text + '\n';
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(item.data()), item.size());
    }
    unsigned char digest[8];
    crypto_generichash_final(&st, digest, sizeof digest);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Accepts one to three decimal digits, so out is at most 999 and cannot overflow. Leading zeros
// pass here and are rejected by the spelling check in parsePartAudioName.
bool readNumber(std::string_view text, std::size_t& out) {
    if (text.empty() || text.size() > 3) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

std::string partAudioName(const Paper& paper, std::size_t section, std::size_t part) {
    return paper.id + "-s" + std::to_string(section) + "p" + std::to_string(part);
}

// For "toeic-01-s0p1" with id "toeic-01": the prefix "toeic-01-s" leaves "0p1", which is split at
// the first 'p' into section 0 and part 1. Indexes outside the paper, or a part without audio
// lines, give nullopt.
std::optional<PartRef> parsePartAudioName(const Paper& paper, std::string_view name) {
    const std::string prefix = paper.id + "-s";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto p = name.find('p');
    if (p == std::string_view::npos) return std::nullopt;
    PartRef ref;
    if (!readNumber(name.substr(0, p), ref.section) || !readNumber(name.substr(p + 1), ref.part)) return std::nullopt;
    if (ref.section >= paper.sections.size() || ref.part >= paper.sections[ref.section].parts.size()) return std::nullopt;
    if (paper.sections[ref.section].parts[ref.part].audio.empty()) return std::nullopt;
    // One spelling per part: "s01" is not "s1".
    if (partAudioName(paper, ref.section, ref.part) != paper.id + "-s" + std::string(name)) return std::nullopt;
    return ref;
}

// The result is dir/<part name>.<digest>.wav, e.g. "toeic-01-s0p1.<16 hex>.wav". Section and part
// must already be valid indexes, because the vectors are indexed with operator[].
std::filesystem::path partAudioFile(const std::filesystem::path& dir, const Paper& paper, std::size_t section,
                                    std::size_t part) {
    // Paper ids are "<type>-NN": safe as a file name.
    return dir / (partAudioName(paper, section, part) + "." + digestOf(paper.sections[section].parts[part].audio) + ".wav");
}

std::optional<std::filesystem::path> partAudioWav(const std::filesystem::path& dir, const Paper& paper,
                                                  std::size_t section, std::size_t part) {
    if (section >= paper.sections.size() || part >= paper.sections[section].parts.size()) return std::nullopt;
    const auto& lines = paper.sections[section].parts[part].audio;
    if (lines.empty()) return std::nullopt;
    const auto file = partAudioFile(dir, paper, section, part);
    std::error_code ec;
    // A finished file is returned without taking the synthesis lock; renderDialogue checks again
    // once it holds the lock.
    if (std::filesystem::is_regular_file(file, ec)) return file;
    if (!renderDialogue(lines, file)) return std::nullopt;
    return file;
}

bool renderDialogue(const std::vector<AudioLine>& lines, const std::filesystem::path& file) {
    std::lock_guard lock(dict::fliteMutex());
    std::error_code ec;
    // Another request may have rendered it while this one waited for the lock.
    if (std::filesystem::is_regular_file(file, ec)) return true;
    // An error from creating the folder is ignored here; a folder that could not be made shows up
    // later as a failed save.
    std::filesystem::create_directories(file.parent_path(), ec);

    cst_wave* out = new_wave();
    out->num_channels = 1;
    out->sample_rate = kRate;
    // The output starts as kLeadIn samples of silence.
    cst_wave_resize(out, kLeadIn, 1);
    std::fill(out->samples, out->samples + kLeadIn, short(0));
    bool ok = true;
    for (std::size_t i = 0; i < lines.size() && ok; ++i) {
        cst_voice* v = voiceFor(lines[i].voice);
        // A missing voice or a failed synthesis stops the loop, and the whole render then fails
        // without keeping a partial file.
        cst_wave* w = v ? flite_text_to_wave(lines[i].text.c_str(), v) : nullptr;
        if (!w) {
            ok = false;
            break;
        }
        // Each line is brought to kRate before copying, so samples from any voice are joined at
        // one rate.
        if (w->sample_rate != kRate) cst_wave_resample(w, kRate);
        const int at = out->num_samples;
        // Worked length for two lines of 8000 and 6000 samples: 4800 lead-in + 8000 + 9600 pause +
        // 6000 + 4800 tail = 33200 samples, about 2.1 s.
        const int gap = i + 1 < lines.size() ? kPause : kLeadIn;
        cst_wave_resize(out, at + w->num_samples + gap, 1);
        std::copy(w->samples, w->samples + w->num_samples, out->samples + at);
        // The newly added gap, from the end of the copied line to the new end of the buffer, is
        // set to zero.
        std::fill(out->samples + at + w->num_samples, out->samples + out->num_samples, short(0));
        delete_wave(w);
    }
    // The temporary name includes the process id, so separate processes sharing the folder do not
    // write the same temporary file. Within one process the lock already serialises renders.
    const auto tmp = file.parent_path() / (file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    ok = ok && cst_wave_save_riff(out, tmp.c_str()) == CST_OK_FORMAT;
    delete_wave(out);
    // The rename happens only after a complete save, so a reader finds either no file or the whole
    // one. On any failure the temporary file is removed and false is returned.
    if (ok) std::filesystem::rename(tmp, file, ec);
    if (!ok || ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace lumo::server::exams
