/*
 * Returns the last space- or tab-separated word of a full name, ignoring trailing blanks; a blank
 * name gives an empty string.
 */
#include "tutor/tutor.h"

namespace lumo::server::tutor {

std::string givenName(const std::string& fullName) {
    const auto end = fullName.find_last_not_of(" \t");
    if (end == std::string::npos) return {};
    const auto space = fullName.find_last_of(" \t", end);
    return fullName.substr(space == std::string::npos ? 0 : space + 1, end - (space == std::string::npos ? 0 : space + 1) + 1);
}

}  // namespace lumo::server::tutor
