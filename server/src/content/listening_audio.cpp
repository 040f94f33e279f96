/*
 * Maps a listening exercise to a WAV file in a given directory and renders it on first request.
 * listeningFile builds the name from the exercise id and a hex BLAKE2b digest of the passage.
 * listeningWav returns that file when it already exists, or otherwise asks dict::renderWav to
 * write it.
 */
#include "content/listening_audio.h"

#include <sodium.h>

#include "dict/audio.h"

namespace lumo::server::content {

namespace {

std::string passageOf(const Exercise& exercise) {
    const auto it = exercise.record.find("passage");
    // A missing or non-string passage yields "", which listeningWav treats as having no audio.
    return it != exercise.record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::filesystem::path listeningFile(const std::filesystem::path& dir, const Exercise& exercise) {
    const std::string passage = passageOf(exercise);
    // An 8-byte digest becomes 16 hex characters plus the terminating NUL, hence the 17-byte
    // buffer.
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(passage.data()), passage.size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    // Bank ids are "<kind>-<level>-NNN": safe as a file name.
    return dir / (exercise.id + "." + hex + ".wav");
}

std::optional<std::filesystem::path> listeningWav(const std::filesystem::path& dir, const Exercise& exercise) {
    const std::string passage = passageOf(exercise);
    if (passage.empty()) return std::nullopt;
    const auto file = listeningFile(dir, exercise);
    std::error_code ec;
    // An existing file is reused without rendering; an edited passage changes the digest, so the
    // old file is simply no longer looked up.
    if (std::filesystem::is_regular_file(file, ec)) return file;
    if (!dict::renderWav(passage, file)) return std::nullopt;
    return file;
}

}  // namespace lumo::server::content
