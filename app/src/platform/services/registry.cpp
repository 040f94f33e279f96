/*
 * Gives the registry one process-wide instance, created on first use.
 */
#include "platform/services/registry.h"

namespace lumo::platform {

Registry& Registry::instance()
{
    static Registry r;
    return r;
}

} // namespace lumo::platform
