#pragma once
// A user's translation preferences and own translation key (stored encrypted).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::settings {

struct UserSettings {
    std::string preferredEngine = "auto";
    std::optional<std::string> byoProvider;  // "deepl" or "google"
    std::optional<std::string> byoKeySealed;
};

// "sk-…abcd"; never more than the first three and last four characters, fewer for short keys.
std::string maskKey(std::string_view key);

class SettingsRepository {
public:
    explicit SettingsRepository(db::Database& db) : _db(db) {}
    UserSettings load(UserId user);
    void save(UserId user, const UserSettings& settings, Millis now);

private:
    db::Database& _db;
};

// The user's own key for a provider, decrypted; for the translation domain.
std::optional<std::string> ownKey(const Context& ctx, UserId user, std::string_view provider);

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::settings
