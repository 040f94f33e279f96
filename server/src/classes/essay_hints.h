#pragma once
// Hints for an open answer from the grammar engine, shown with the result while the teacher
// has not marked it yet.

#include "app/context.h"
#include "classes/test_form.h"

namespace lumo::server::classes {

EssayHints essayHints(const Context& ctx);

}  // namespace lumo::server::classes
