/*
 * Keeps each user's translation settings, which are a preferred engine and an optional own key for
 * "deepl" or "google", and serves them at /v1/settings. SettingsRepository loads and upserts one
 * row per user, and a key is stored only in the form ctx.secrets.seal returns. PATCH loads the
 * stored row, applies only the fields present in the body, saves, and answers like GET with the
 * settings, a masked key and the engines the translator lists for that choice. ownKey gives other
 * code the opened key for one provider.
 */
#include "settings/settings.h"

#include <algorithm>
#include <memory>

#include "http/auth_guard.h"
#include "http/json_body.h"
#include "translate/translator.h"

namespace lumo::server::settings {

std::string maskKey(std::string_view key) {
    // Lengths are in bytes. Example: a 20-byte key shows its first 3 and last 4 bytes around "…",
    // one of 8 to 11 bytes shows "…" and its last 2, and anything shorter shows only "…".
    if (key.size() >= 12) return std::string(key.substr(0, 3)) + "…" + std::string(key.substr(key.size() - 4));
    if (key.size() >= 8) return "…" + std::string(key.substr(key.size() - 2));
    return "…";
}

UserSettings SettingsRepository::load(UserId user) {
    return _db.read([&](soci::session& s) {
        UserSettings out;
        std::string engine, provider, key;
        soci::indicator providerInd = soci::i_null, keyInd = soci::i_null;
        s << "select preferred_engine, byo_provider, byo_key_sealed from user_settings where user_id = :u",
            soci::use(user), soci::into(engine), soci::into(provider, providerInd), soci::into(key, keyInd);
        // With no row the default UserSettings comes back. An empty or null provider or key column
        // is treated as absent.
        if (!s.got_data()) return out;
        out.preferredEngine = engine;
        if (providerInd == soci::i_ok && !provider.empty()) out.byoProvider = provider;
        if (keyInd == soci::i_ok && !key.empty()) out.byoKeySealed = key;
        return out;
    });
}

void SettingsRepository::save(UserId user, const UserSettings& settings, Millis now) {
    _db.write([&](soci::session& s) {
        std::string provider = settings.byoProvider.value_or("");
        std::string key = settings.byoKeySealed.value_or("");
        // An absent provider or key is written as SQL null through its indicator.
        soci::indicator providerInd = settings.byoProvider ? soci::i_ok : soci::i_null;
        soci::indicator keyInd = settings.byoKeySealed ? soci::i_ok : soci::i_null;
        long long at = now;
        s << "insert into user_settings (user_id, preferred_engine, byo_provider, byo_key_sealed, updated_at) "
             "values (:u, :e, :p, :k, :t) on conflict (user_id) do update set preferred_engine = excluded.preferred_engine, "
             "byo_provider = excluded.byo_provider, byo_key_sealed = excluded.byo_key_sealed, updated_at = excluded.updated_at",
            soci::use(user), soci::use(settings.preferredEngine), soci::use(provider, providerInd),
            soci::use(key, keyInd), soci::use(at);
    });
}

std::optional<std::string> ownKey(const Context& ctx, UserId user, std::string_view provider) {
    const auto settings = SettingsRepository(ctx.db).load(user);
    // Returns nothing unless a key is stored and the stored provider is the one asked for.
    // Otherwise it returns whatever ctx.secrets.open gives for the sealed text.
    if (!settings.byoProvider || *settings.byoProvider != provider || !settings.byoKeySealed) return std::nullopt;
    return ctx.secrets.open(*settings.byoKeySealed);
}

namespace {

bool validKeyText(const std::string& key) {
    if (key.size() > 512) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Allows up to 512 bytes, none of them a space, a control byte or DEL. Bytes from 0x80
        // upward pass.
        return u > 0x20 && u != 0x7f;
    });
}

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx), _repo(ctx.db) {}

    http::Response get(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return http::Response::json(answer(_repo.load(user)));
    }

    http::Response patch(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        // Starts from the stored row, so fields missing from the body keep their values.
        auto settings = _repo.load(user);

        if (auto engine = body.optionalString("preferredEngine")) {
            if (!translate::Translator::knownPreference(*engine)) throw http::BadRequest("invalid_engine");
            settings.preferredEngine = *engine;
        }
        // The provider is applied before the key, so a body that changes the provider and sends a
        // key in the same request ends with the new key under the new provider.
        if (body.has("byoProvider")) {
            auto provider = body.optionalString("byoProvider");
            // An empty string or null clears the provider.
            if (provider && provider->empty()) provider.reset();
            if (provider && *provider != "deepl" && *provider != "google") throw http::BadRequest("invalid_provider");
            // A key belongs to its provider: switching provider without a new key drops it.
            if (provider != settings.byoProvider) settings.byoKeySealed.reset();
            settings.byoProvider = provider;
        }
        if (body.has("byoKey")) {
            auto key = body.optionalString("byoKey").value_or("");
            const auto first = key.find_first_not_of(" \t\r\n");
            key = first == std::string::npos ? "" : key.substr(first, key.find_last_not_of(" \t\r\n") - first + 1);
            if (key.empty()) {
                settings.byoKeySealed.reset();
            } else {
                if (!validKeyText(key)) throw http::BadRequest("invalid_key");
                // A key needs a provider, either stored already or set earlier in this same body.
                if (!settings.byoProvider) throw http::BadRequest("invalid_provider");
                settings.byoKeySealed = _ctx.secrets.seal(key);
            }
        }
        _repo.save(user, settings, _ctx.clock.now());
        return http::Response::json(answer(settings));
    }

private:
    http::Json answer(const UserSettings& settings) const {
        http::Json s = {{"preferredEngine", settings.preferredEngine},
                        {"byoProvider", settings.byoProvider ? http::Json(*settings.byoProvider) : http::Json(nullptr)},
                        {"hasByoKey", false},
                        {"byoKey", nullptr}};
        translate::UserChoice choice;
        choice.preferredEngine = settings.preferredEngine;
        choice.ownProvider = settings.byoProvider;
        if (settings.byoKeySealed) {
            // hasByoKey becomes true only when the sealed key opens. The response carries only the
            // masked form, and the opened key goes to the translator so it can report which
            // engines are available.
            if (auto plain = _ctx.secrets.open(*settings.byoKeySealed)) {
                s["hasByoKey"] = true;
                s["byoKey"] = maskKey(*plain);
                choice.ownKey = std::move(plain);
            }
        }
        http::Json engines = http::Json::array();
        for (const auto& e : _ctx.translator.engines(choice))
            engines.push_back({{"id", e.id}, {"available", e.available}});
        return {{"settings", s}, {"engines", engines}};
    }

    const Context& _ctx;
    SettingsRepository _repo;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    auto routes = std::make_shared<Routes>(ctx);
    router.get("/v1/settings", [routes](const http::Request& r) { return routes->get(r); });
    router.patch("/v1/settings", [routes](const http::Request& r) { return routes->patch(r); });
}

}  // namespace lumo::server::settings
