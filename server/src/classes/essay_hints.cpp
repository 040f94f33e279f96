#include "classes/essay_hints.h"

namespace lumo::server::classes {

EssayHints essayHints(const Context&) { return nullptr; }

}  // namespace lumo::server::classes
