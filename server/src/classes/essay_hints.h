#pragma once
// Hints for an open answer from the grammar engine, shown with the result while the teacher
// has not marked it yet.

#include "app/context.h"
#include "classes/test_form.h"

namespace lumo::server::classes {

EssayHints essayHints(const Context& ctx);

}  // namespace lumo::server::classes

namespace lumo::server::grammar {
struct Issue;
}

namespace lumo::server::classes {

// "Gợi ý: "wrong" → "right": why", for the first few issues.
std::vector<std::string> hintsFrom(const std::vector<grammar::Issue>& issues);

}  // namespace lumo::server::classes
