#pragma once
// Recordings of the listening transcripts, spoken once by the US voice and kept in
// <data>/audio/listening. The file name carries a digest of the transcript, so an edited
// transcript is spoken afresh.

#include <filesystem>
#include <optional>

#include "content/exercise_bank.h"

namespace lumo::server::content {

std::filesystem::path listeningFile(const std::filesystem::path& dir, const Exercise& exercise);
// The WAV of a listening exercise's passage, rendered on first use; nullopt when the
// exercise has no passage or the synthesiser fails.
std::optional<std::filesystem::path> listeningWav(const std::filesystem::path& dir, const Exercise& exercise);

}  // namespace lumo::server::content
