#pragma once
// How a user is named to others: the profile's full name, else the part of the e-mail address
// before the at sign (never the whole address).

#include <soci/soci.h>

#include <string>

#include "core/config.h"

namespace lumo::server::classes {

std::string displayName(soci::session& s, UserId user);
std::string emailOf(soci::session& s, UserId user);
std::string localPart(const std::string& email);

}  // namespace lumo::server::classes
