/*
 * Returns a cached WAV rendering of a lesson's script, or nullopt when the script has no text or
 * rendering fails. Script lines are joined with newlines and hashed into an 8-byte BLAKE2b digest,
 * so a changed script gets a new file name while unchanged text reuses the existing file.
 */
#include "courses/lesson_audio.h"

#include <sodium.h>

#include "dict/audio.h"

namespace lumo::server::courses {

std::optional<std::filesystem::path> lessonWav(const std::filesystem::path& dir, const LessonRow& lesson) {
    std::string text;
    for (const auto& line : lesson.script) text += (text.empty() ? "" : "\n") + line.text;
    if (text.empty()) return std::nullopt;
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    // Lesson ids are checked at load to be lower-case letters, digits and hyphens.
    const auto file = dir / (lesson.id + "." + hex + ".wav");
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
    std::filesystem::create_directories(dir, ec);
    if (!dict::renderWav(text, file)) return std::nullopt;
    return file;
}

}  // namespace lumo::server::courses
