/*
 * Exercises the settings and class-profile endpoints through the test server: each test registers
 * users for bearer tokens, sends GET, PATCH and PUT requests through client(), and checks the JSON
 * answers, the stored row read straight from the database, or the settings functions called
 * directly. SettingsTest adds a helper that flattens an answer's engine list into an
 * id-to-availability object, and ServerKeysTest reuses it after its configure() override hands the
 * server its own engine credentials. The masking cases fix how much of a key may be shown, and the
 * profile cases fix trimming, full replacement on save and per-field validation.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "support/test_server.h"
#include "support/vendor_fakes.h"

using namespace lumo::server;
using lumo::server::test::Json;

namespace {

class SettingsTest : public test::ServerTest {
protected:
    // Turns the "engines" array into one object keyed by each entry's id, holding only its
    // "available" value, so a whole answer compares against a single Json literal; at() throws if
    // an entry lacks either field, failing the test rather than comparing a partial object.
    Json engines(const Json& answer) {
        Json out = Json::object();
        for (const auto& e : answer.at("engines")) out[e.at("id").get<std::string>()] = e.at("available");
        return out;
    }
};

TEST_F(SettingsTest, DefaultsBeforeAnythingIsSaved) {
    const auto r = client().get("/v1/settings", registerUser("ana@example.com"));
    ASSERT_EQ(r.status, 200);
    const auto j = r.json();
    // A user who has never saved gets the automatic engine, no provider and no key.
    EXPECT_EQ(j.at("settings"),
              Json({{"preferredEngine", "auto"}, {"byoProvider", nullptr}, {"hasByoKey", false}, {"byoKey", nullptr}}));
    // With no engine credentials configured and no key of the user's own, only offline is
    // available.
    EXPECT_EQ(engines(j), Json({{"deepl", false}, {"google", false}, {"libretranslate", false}, {"offline", true}}));
}

TEST_F(SettingsTest, OwnKeyIsStoredEncryptedAndShownMasked) {
    const auto token = registerUser("ana@example.com");
    const std::string key = "sk-live-1234567890abcd";
    // The key is sent with spaces around it; the test expects them dropped, since ownKey later
    // returns the bare key.
    auto r = client().patch("/v1/settings",
                            {{"preferredEngine", "deepl"}, {"byoProvider", "deepl"}, {"byoKey", "  " + key + " "}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    // The mask keeps the first three and the last four characters around an ellipsis:
    // "sk-live-1234567890abcd" shows as "sk-…abcd".
    EXPECT_EQ(r.json().at("settings"),
              Json({{"preferredEngine", "deepl"}, {"byoProvider", "deepl"}, {"hasByoKey", true}, {"byoKey", "sk-…abcd"}}));
    // A key saved for a provider makes that engine available to this user while the other engines
    // stay off.
    EXPECT_EQ(engines(r.json())["deepl"], true);
    EXPECT_EQ(engines(r.json())["google"], false);
    // A fresh GET must equal the PATCH answer, so the answer reflects what was stored, not just
    // what was sent.
    EXPECT_EQ(client().get("/v1/settings", token).json(), r.json());
    // The hidden middle digits must not appear anywhere in the response body.
    EXPECT_EQ(r.body.find("1234567890"), std::string::npos);

    // Reads the sealed column directly: the plain digits must be absent there too, yet ownKey must
    // still recover the trimmed key.
    const auto stored = db().read([](soci::session& s) {
        std::string v;
        s << "select byo_key_sealed from user_settings", soci::into(v);
        return v;
    });
    EXPECT_EQ(stored.find("1234567890"), std::string::npos);
    // Id 1 is taken to be the user registered above; another provider gives nullopt because a key
    // belongs to the provider it was saved with.
    EXPECT_EQ(settings::ownKey(context(), 1, "deepl"), key);
    EXPECT_EQ(settings::ownKey(context(), 1, "google"), std::nullopt);
}

TEST_F(SettingsTest, OmittedKeyStaysEmptyKeyRemovesAndNoProviderDropsIt) {
    const auto token = registerUser("ana@example.com");
    client().patch("/v1/settings", {{"byoProvider", "google"}, {"byoKey", "AIzaSyExampleKey0001"}}, token);
    // What the client sends when the key field is left empty.
    auto r = client().patch("/v1/settings", {{"preferredEngine", "auto"}, {"byoProvider", "google"}}, token);
    // Leaving byoKey out keeps the stored key; "AIzaSyExampleKey0001" is masked as "AIz…0001".
    EXPECT_EQ(r.json()["settings"]["hasByoKey"], true);
    EXPECT_EQ(r.json()["settings"]["byoKey"], "AIz…0001");

    // An empty string removes the key but leaves the provider in place.
    r = client().patch("/v1/settings", {{"byoKey", ""}}, token);
    EXPECT_EQ(r.json()["settings"]["hasByoKey"], false);
    EXPECT_EQ(r.json()["settings"]["byoProvider"], "google");

    client().patch("/v1/settings", {{"byoKey", "AIzaSyExampleKey0001"}}, token);
    // A null provider clears the key along with it, returning the settings to their defaults.
    r = client().patch("/v1/settings", {{"preferredEngine", "auto"}, {"byoProvider", nullptr}}, token);
    EXPECT_EQ(r.json()["settings"], Json({{"preferredEngine", "auto"}, {"byoProvider", nullptr}, {"hasByoKey", false},
                                          {"byoKey", nullptr}}));
}

TEST_F(SettingsTest, InvalidChangesAreRefusedAndNothingIsSaved) {
    const auto token = registerUser("ana@example.com");
    // Each body is paired with its expected error code: unknown engine or provider names get their
    // own codes, a key with a null provider counts as a provider error, a key containing a space
    // or 600 characters long is invalid, and values of the wrong JSON type give bad_request.
    const std::pair<Json, const char*> cases[] = {
        {{{"preferredEngine", "babelfish"}}, "invalid_engine"},
        {{{"preferredEngine", 3}}, "bad_request"},
        {{{"byoProvider", "bing"}}, "invalid_provider"},
        {{{"byoProvider", nullptr}, {"byoKey", "some-key-123456"}}, "invalid_provider"},
        {{{"byoProvider", "deepl"}, {"byoKey", "two words"}}, "invalid_key"},
        {{{"byoProvider", "deepl"}, {"byoKey", std::string(600, 'k')}}, "invalid_key"},
        {{{"byoProvider", "deepl"}, {"byoKey", 42}}, "bad_request"},
    };
    for (const auto& [body, code] : cases) {
        const auto r = client().patch("/v1/settings", body, token);
        EXPECT_EQ(r.status, 400) << body.dump();
        EXPECT_EQ(r.json().value("error", ""), code) << body.dump();
    }
    // Every attempt was refused, so the provider is still null; in particular the key sent with a
    // null provider saved nothing.
    EXPECT_EQ(client().get("/v1/settings", token).json()["settings"]["byoProvider"], nullptr);
}

TEST_F(SettingsTest, SettingsBelongToTheirOwner) {
    const auto ana = registerUser("ana@example.com");
    const auto bo = registerUser("bo@example.com");
    client().patch("/v1/settings", {{"preferredEngine", "google"}, {"byoProvider", "deepl"}, {"byoKey", "ana-secret-key-9999"}},
                   ana);
    // The second user still sees defaults after the first user's change.
    const auto r = client().get("/v1/settings", bo).json();
    EXPECT_EQ(r["settings"]["preferredEngine"], "auto");
    EXPECT_EQ(r["settings"]["hasByoKey"], false);
    // Without a token, both reading and changing answer 401.
    EXPECT_EQ(client().get("/v1/settings").status, 401);
    EXPECT_EQ(client().patch("/v1/settings", {{"preferredEngine", "auto"}}).status, 401);
}

class ServerKeysTest : public SettingsTest {
protected:
    // Gives the server a google key and a libretranslate URL that points at the fake vendor, so
    // those engines become available to users who have no key of their own.
    void configure(AppConfig& config) override {
        config.engineKeys.google = "server-google-key";
        config.engineKeys.libretranslateUrl = libre.url("libre");
    }
    // Fake vendor whose URL configure() hands to the server; it lives as long as the fixture.
    test::FakeVendors libre;
};

TEST_F(ServerKeysTest, ServerKeysMakeEnginesAvailableToEveryone) {
    const auto r = client().get("/v1/settings", registerUser("ana@example.com"));
    EXPECT_EQ(engines(r.json()), Json({{"deepl", false}, {"google", true}, {"libretranslate", true}, {"offline", true}}));
    // The server's own key must never appear in the answer.
    EXPECT_EQ(r.body.find("server-google-key"), std::string::npos);
}

TEST(MaskKey, NeverShowsTheWholeKey) {
    // A fifteen-character key keeps three leading and four trailing characters, an eight-character
    // one only its last two, and a three-character one nothing but the ellipsis.
    EXPECT_EQ(settings::maskKey("sk-abcdefgh1234"), "sk-…1234");
    EXPECT_EQ(settings::maskKey("abcdefgh"), "…gh");
    EXPECT_EQ(settings::maskKey("abc"), "…");
}

using ProfileTest = test::ServerTest;

TEST_F(ProfileTest, EmptyUntilSavedThenAsSaved) {
    const auto token = registerUser("ana@example.com");
    auto r = client().get("/v1/class/profile/me", token);
    ASSERT_EQ(r.status, 200);
    // Before any save, every text field is empty and age is null.
    EXPECT_EQ(r.json(), Json({{"profile", {{"fullName", ""}, {"age", nullptr}, {"phone", ""}, {"parentName", ""},
                                           {"parentPhone", ""}}}}));
    // The spaces around fullName are expected to be trimmed, while the Vietnamese letters and the
    // spacing inside the phone numbers come back unchanged.
    const Json profile{{"fullName", " Nguyễn Văn An "}, {"age", 9}, {"phone", "0901 234 567"},
                       {"parentName", "Nguyễn Thị Bình"}, {"parentPhone", "+84 90 000 0000"}};
    r = client().put("/v1/class/profile/me", profile, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["ok"], true);
    auto expected = profile;
    expected["fullName"] = "Nguyễn Văn An";
    EXPECT_EQ(client().get("/v1/class/profile/me", token).json()["profile"], expected);

    // A later save replaces everything, null age included.
    client().put("/v1/class/profile/me", {{"fullName", "An"}, {"age", nullptr}}, token);
    // Fields left out of the second PUT are reset to empty rather than kept.
    EXPECT_EQ(client().get("/v1/class/profile/me", token).json()["profile"],
              Json({{"fullName", "An"}, {"age", nullptr}, {"phone", ""}, {"parentName", ""}, {"parentPhone", ""}}));
    // A different user's profile stays empty.
    EXPECT_EQ(client().get("/v1/class/profile/me", registerUser("bo@example.com")).json()["profile"]["fullName"], "");
}

TEST_F(ProfileTest, AgeAndLengthsAreValidated) {
    const auto token = registerUser("ana@example.com");
    // Ages 3 and 99 pass while 2 and 100 fail, so the range is inclusive at both ends; fractional
    // and string ages fail; fullName accepts 120 characters but not 121; a 130-character
    // parentPhone fails; a number where text is expected fails.
    const std::pair<Json, int> cases[] = {
        {{{"age", 3}}, 200},          {{{"age", 99}}, 200},   {{{"age", 2}}, 400},
        {{{"age", 100}}, 400},        {{{"age", 5.5}}, 400},  {{{"age", "9"}}, 400},
        {{{"fullName", std::string(120, 'a')}}, 200},         {{{"fullName", std::string(121, 'a')}}, 400},
        {{{"parentPhone", std::string(130, '1')}}, 400},
        // 120 Vietnamese letters are 120 characters, though more bytes.
        {{{"parentName", [] { std::string s; for (int i = 0; i < 120; ++i) s += "ễ"; return s; }()}}, 200},
        {{{"phone", 12345}}, 400},
    };
    for (const auto& [body, status] : cases)
        EXPECT_EQ(client().put("/v1/class/profile/me", body, token).status, status) << body.dump();
    // A rejected age reports invalid_age as its error code.
    EXPECT_EQ(client().put("/v1/class/profile/me", {{"age", 2}}, token).json()["error"], "invalid_age");
    EXPECT_EQ(client().get("/v1/class/profile/me").status, 401);
}

}  // namespace
