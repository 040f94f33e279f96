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
