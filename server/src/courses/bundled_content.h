#pragma once
// The courses and the demo class that ship with the server (<share>/courses/*.json and
// <share>/classes/demo.json), stored on every start: a file already stored as it is changes
// nothing, a changed one updates its course or class and keeps what learners did.

#include <filesystem>
#include <functional>
#include <string>

#include "classes/class_store.h"
#include "core/clock.h"
#include "courses/course_form.h"
#include "db/database.h"

namespace lumo::server::courses {

// The demo class's teacher: an account without a password, so nobody signs in as it.
inline constexpr const char* kDemoTeacherEmail = "giao-vien-mau@lumo.invalid";

// Throws std::runtime_error naming the file and the reason when a file is not valid.
void loadBundledContent(db::Database& db, const std::filesystem::path& shareDir, Millis now);

// Reads a JSON file (or YAML for .yaml/.yml) into JSON; throws std::runtime_error with the path.
Json readContentFile(const std::filesystem::path& file);

// Stores a class form into an existing class (lectures and lists replaced, tests by position).
void replaceClassContent(soci::session& s, long long classId, const classes::ClassForm& form, Millis now);

}  // namespace lumo::server::courses
