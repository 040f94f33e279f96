/*
 * Turns words into WAV recordings with flite and caches them as files in one directory. audioWord
 * reduces text to a lower-case form that also names the file. wavFor checks for that file, then
 * takes fliteMutex, checks again and renders through renderLocked, which writes a temporary file
 * and renames it. renderWav takes the same locked path for any text.
 */
#include "dict/audio.h"

#include <unistd.h>

#include <system_error>

extern "C" {
#include <flite/flite.h>
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace lumo::server::dict {

namespace {

// Runs flite_init and registers the voice once, on the first call; a null voice stays cached, and
// every later render then fails.
cst_voice* voice() {
    // Under fliteMutex.
    static cst_voice* v = [] {
        flite_init();
        return register_cmu_us_slt(nullptr);
    }();
    return v;
}

// Under fliteMutex.
bool renderLocked(const std::string& text, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    cst_voice* v = voice();
    if (!v) return false;
    cst_wave* wave = flite_text_to_wave(text.c_str(), v);
    if (!wave) return false;
    // The temporary file sits beside the target, so the rename stays in one directory; the process
    // id keeps server processes sharing the folder from writing the same temporary name.
    const auto tmp = file.parent_path() / (file.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    const bool saved = cst_wave_save_riff(wave, tmp.c_str()) == CST_OK_FORMAT;
    // Freed before the result is checked, so both paths release the wave.
    delete_wave(wave);
    if (!saved) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::mutex& fliteMutex() {
    static std::mutex m;
    return m;
}

// Example: "Ice-Cream Cone" gives "ice-cream cone"; a leading, trailing or doubled space, or a
// digit, gives nullopt.
std::optional<std::string> audioWord(std::string_view word) {
    std::string out;
    bool space = false;
    for (char c : word) {
        if (c == ' ') {
            if (out.empty() || space) return std::nullopt;
            space = true;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '\'' && c != '-') return std::nullopt;
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (space || out.empty() || out.size() > 64) return std::nullopt;
    // Only punctuation ("'", "--") names nothing to say.
    if (out.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) return std::nullopt;
    return out;
}

AudioCache::AudioCache(std::filesystem::path dir) : _dir(std::move(dir)) {}

// Spaces become underscores: "ice cream" is stored as ice_cream.wav.
std::filesystem::path AudioCache::fileFor(const std::string& word) const {
    std::string name = word;
    for (char& c : name)
        if (c == ' ') c = '_';
    return _dir / (name + ".wav");
}

bool AudioCache::cached(std::string_view word) const {
    const auto w = audioWord(word);
    std::error_code ec;
    return w && std::filesystem::is_regular_file(fileFor(*w), ec);
}

std::optional<std::filesystem::path> AudioCache::wavFor(std::string_view word) {
    const auto w = audioWord(word);
    if (!w) return std::nullopt;
    const auto file = fileFor(*w);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;

    std::lock_guard lock(fliteMutex());
    // A request that waited for the lock may find the file the previous holder just wrote, and
    // skips a second synthesis.
    if (std::filesystem::is_regular_file(file, ec)) return file;  // another request rendered it
    if (!renderLocked(*w, file)) return std::nullopt;
    return file;
}

bool renderWav(std::string_view text, const std::filesystem::path& file) {
    std::lock_guard lock(fliteMutex());
    return renderLocked(std::string(text), file);
}

}  // namespace lumo::server::dict
