#pragma once
// The learner's profile: name, age and contact details of the learner and a parent.

#include <optional>
#include <string>

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::profile {

inline constexpr std::size_t kMaxFieldLength = 120;  // characters
inline constexpr int kMinAge = 3;
inline constexpr int kMaxAge = 99;

struct Profile {
    std::string fullName;
    std::optional<int> age;
    std::string phone;
    std::string parentName;
    std::string parentPhone;
};

class ProfileRepository {
public:
    explicit ProfileRepository(db::Database& db) : _db(db) {}
    Profile load(UserId user);  // an empty profile when none was saved
    void save(UserId user, const Profile& profile, Millis now);

private:
    db::Database& _db;
};

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::profile
