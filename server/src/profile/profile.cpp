/*
 * Stores one profile row per signed-in user and serves it through GET and PUT on
 * /v1/class/profile/me. ProfileRepository reads it with a select and writes it with an upsert
 * keyed on user_id, and it maps the optional age to a SQL null. PUT trims each text field, checks
 * its length in code points, checks the age range, saves the row and sends back the stored profile
 * in the same JSON shape that GET returns.
 */
#include "profile/profile.h"

#include <memory>

#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::profile {

Profile ProfileRepository::load(UserId user) {
    // When no row matches, got_data() is false and the default Profile comes back, with empty
    // strings and no age.
    return _db.read([&](soci::session& s) {
        Profile p;
        int age = 0;
        soci::indicator ageInd = soci::i_null;
        s << "select full_name, age, phone, parent_name, parent_phone from profiles where user_id = :u",
            soci::use(user), soci::into(p.fullName), soci::into(age, ageInd), soci::into(p.phone),
            soci::into(p.parentName), soci::into(p.parentPhone);
        if (s.got_data() && ageInd == soci::i_ok) p.age = age;
        return p;
    });
}

void ProfileRepository::save(UserId user, const Profile& p, Millis now) {
    _db.write([&](soci::session& s) {
        // A missing age is written as SQL null through its indicator, so the bound 0 is not
        // stored.
        int age = p.age.value_or(0);
        soci::indicator ageInd = p.age ? soci::i_ok : soci::i_null;
        long long at = now;
        // Upsert: a second save for the same user overwrites every column, so empty fields in p
        // clear what was stored before.
        s << "insert into profiles (user_id, full_name, age, phone, parent_name, parent_phone, updated_at) "
             "values (:u, :n, :a, :p, :pn, :pp, :t) on conflict (user_id) do update set full_name = excluded.full_name, "
             "age = excluded.age, phone = excluded.phone, parent_name = excluded.parent_name, "
             "parent_phone = excluded.parent_phone, updated_at = excluded.updated_at",
            soci::use(user), soci::use(p.fullName), soci::use(age, ageInd), soci::use(p.phone),
            soci::use(p.parentName), soci::use(p.parentPhone), soci::use(at);
    });
}

namespace {

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

http::Json toJson(const Profile& p) {
    return {{"fullName", p.fullName},
            {"age", p.age ? http::Json(*p.age) : http::Json(nullptr)},
            {"phone", p.phone},
            {"parentName", p.parentName},
            {"parentPhone", p.parentPhone}};
}

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx), _repo(ctx.db) {}

    http::Response get(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return http::Response::json({{"profile", toJson(_repo.load(user))}});
    }

    http::Response put(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        Profile p;
        auto text = [&](const char* key) {
            // Every text field is replaced. A missing or null key becomes an empty string, so PUT
            // overwrites the whole profile rather than merging into it.
            auto value = trimmed(body.optionalString(key).value_or(""));
            if (codePoints(value) > kMaxFieldLength) throw http::BadRequest("invalid_profile");
            return value;
        };
        p.fullName = text("fullName");
        p.phone = text("phone");
        p.parentName = text("parentName");
        p.parentPhone = text("parentPhone");
        // An absent or null age leaves p.age empty, which save stores as null. A BadRequest from
        // requiredInt is rethrown as invalid_age, and 2 or 100 fail the kMinAge..kMaxAge check.
        if (!body.isNull("age") && body.has("age")) {
            long long age = 0;
            try {
                age = body.requiredInt("age");
            } catch (const http::BadRequest&) {
                throw http::BadRequest("invalid_age");
            }
            if (age < kMinAge || age > kMaxAge) throw http::BadRequest("invalid_age");
            p.age = static_cast<int>(age);
        }
        _repo.save(user, p, _ctx.clock.now());
        return http::Response::json({{"ok", true}, {"profile", toJson(p)}});
    }

private:
    const Context& _ctx;
    ProfileRepository _repo;
};

}  // namespace

// Both lambdas share one Routes through shared_ptr, which keeps it alive as long as the router
// holds them. Routes keeps a reference to ctx, so ctx must outlive the router.
void registerRoutes(http::Router& router, const Context& ctx) {
    auto routes = std::make_shared<Routes>(ctx);
    router.get("/v1/class/profile/me", [routes](const http::Request& r) { return routes->get(r); });
    router.put("/v1/class/profile/me", [routes](const http::Request& r) { return routes->put(r); });
}

}  // namespace lumo::server::profile
