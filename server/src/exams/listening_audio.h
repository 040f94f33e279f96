#pragma once
// The recordings of the papers' listening parts: each line spoken by the synthetic US voice of
// its speaker (a man, a woman, a narrator), joined with short pauses, rendered once into
// <data>/audio/exams. The file name carries a digest of the lines, so an edited script is
// spoken afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exams/paper.h"

namespace lumo::server::exams {

// "toeic-01-s0p1" for the second part of the first section: the name in the part's address.
std::string partAudioName(const Paper& paper, std::size_t section, std::size_t part);
// The part a name of partAudioName designates, or nullopt.
struct PartRef {
    std::size_t section = 0, part = 0;
};
std::optional<PartRef> parsePartAudioName(const Paper& paper, std::string_view name);

std::filesystem::path partAudioFile(const std::filesystem::path& dir, const Paper& paper, std::size_t section,
                                    std::size_t part);
// The WAV of a listening part, rendered on first use; nullopt when the part has no lines or
// the synthesiser fails.
std::optional<std::filesystem::path> partAudioWav(const std::filesystem::path& dir, const Paper& paper,
                                                  std::size_t section, std::size_t part);

// Speaks the lines into one 16 kHz WAV file (written under a temporary name, then renamed).
bool renderDialogue(const std::vector<AudioLine>& lines, const std::filesystem::path& file);

}  // namespace lumo::server::exams
