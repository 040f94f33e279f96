/*
 * Looks up a user's e-mail and a name to show, falling back to the part of the e-mail before '@'
 * when the profile has no non-blank full name.
 */
#include "classes/people.h"

#include "classes/format.h"

namespace lumo::server::classes {

// Without '@', find returns npos and the whole string is kept.
std::string localPart(const std::string& email) { return email.substr(0, email.find('@')); }

std::string emailOf(soci::session& s, UserId user) {
    std::string email;
    s << "select email from users where id = :u", soci::use(user), soci::into(email);
    return email;
}

std::string displayName(soci::session& s, UserId user) {
    std::string name;
    soci::indicator ind = soci::i_null;
    s << "select full_name from profiles where user_id = :u", soci::use(user), soci::into(name, ind);
    // The name counts only if a profile row exists, its column is not NULL, and it is not blank.
    // It is returned trimmed.
    if (s.got_data() && ind == soci::i_ok && !format::trimmed(name).empty()) return format::trimmed(name);
    return localPart(emailOf(s, user));
}

}  // namespace lumo::server::classes
