#pragma once
// A video lesson's script spoken by the US voice, rendered on first use and kept in
// <data>/audio/lessons; the file name carries a digest of the script, so an edited script is
// spoken afresh.

#include <filesystem>
#include <optional>

#include "courses/course_store.h"

namespace lumo::server::courses {

std::optional<std::filesystem::path> lessonWav(const std::filesystem::path& dir, const LessonRow& lesson);

}  // namespace lumo::server::courses
