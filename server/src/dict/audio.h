#pragma once
// US English recordings of words, spoken by flite's cmu_us_slt voice (the most natural of the
// US voices Debian ships for the library) and kept as WAV files in the data folder.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::server::dict {

// Letters, apostrophes, hyphens and single inner spaces, 1–64 bytes: what can become a file
// name. Answers the lower-case form, or nullopt for anything else.
std::optional<std::string> audioWord(std::string_view word);

// flite keeps its lexicon and voice in global state: every call into it (synthesis here, stress
// lookups for IPA) holds this lock.
std::mutex& fliteMutex();

// Speaks text (a word or a few sentences) in the US voice into a WAV file, written under a
// temporary name and renamed so a reader never sees half a file. Takes fliteMutex.
bool renderWav(std::string_view text, const std::filesystem::path& file);

class AudioCache {
public:
    explicit AudioCache(std::filesystem::path dir);  // <data>/audio/us

    // The WAV file of a valid word (see audioWord), rendered on first use; nullopt when the
    // word is not valid or the synthesiser fails.
    std::optional<std::filesystem::path> wavFor(std::string_view word);
    bool cached(std::string_view word) const;

private:
    std::filesystem::path fileFor(const std::string& word) const;

    std::filesystem::path _dir;
};

}  // namespace lumo::server::dict
