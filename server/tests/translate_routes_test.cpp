/*
 * Exercises the /v1/translate and /v1/ocr routes end to end against a test server whose
 * translation engines all point at a FakeVendors instance. TranslateRoutesTest::configure gives
 * the server the shared fixture dictionary, the fake's per-vendor URLs and the value in
 * serverGoogleKey. Each test registers a user, may change engine settings through /v1/settings,
 * then posts requests and checks the status, the JSON body and, where keys are involved, that no
 * key text reaches the log lines. ServerGoogleKeyTest fills serverGoogleKey before the base
 * configure runs, so the server itself holds a Google key. pngOf renders text to PNG bytes for the
 * OCR cases.
 */
#include <gtest/gtest.h>

#include "support/render.h"
#include "support/test_server.h"
#include "support/vendor_fakes.h"

using namespace lumo::server;
using lumo::server::test::FakeVendors;
using lumo::server::test::Json;
using lumo::server::test::VendorMode;

namespace {

class TranslateRoutesTest : public test::ServerTest {
protected:
    // The translation fixture lexicon, with WordNet and the CMU dictionary; built once.
    static std::shared_ptr<dict::Dictionary> translationDictionary() {
        // The dictionary is built in a function-local static, so loading happens once and every
        // test in the process shares the same instance.
        static const auto dictionary = [] {
            auto paths = dict::dictionaryPathsFromEnvironment(std::string(LUMO_SERVER_TEST_DATA) + "/translate",
                                                              test::testAudioDir());
            // Set explicitly after the environment lookup, so the dictionary uses the test audio
            // directory whatever that lookup returned.
            paths.audioDir = test::testAudioDir();
            return std::make_shared<dict::Dictionary>(paths);
        }();
        return dictionary;
    }
    // Every vendor URL goes to the fake, so no real service is contacted. serverGoogleKey is empty
    // unless a subclass sets it first, which leaves the server without a Google key. The 800 ms
    // timeout is the budget the fake's Slow mode is expected to exceed.
    void configure(AppConfig& config) override {
        config.dictionary = translationDictionary();
        config.engineKeys.googleUrl = fake.url("google");
        config.engineKeys.deeplFreeUrl = fake.url("deepl-free");
        config.engineKeys.deeplProUrl = fake.url("deepl-pro");
        config.engineKeys.google = serverGoogleKey;
        config.engineTimeout = std::chrono::milliseconds(800);
    }
    test::HttpResponse translate(const std::string& token, const std::string& text, const std::string& mode) {
        return client().post("/v1/translate", {{"text", text}, {"mode", mode}}, token);
    }
    // Joins every captured log line into one string, so a single find can show that a key appears
    // nowhere in the logs.
    std::string allLogs() const {
        std::string out;
        for (const auto& l : logLines()) out += l + "\n";
        return out;
    }
    FakeVendors fake;
    std::string serverGoogleKey;
};

// With no engine keys, word and sentence requests are answered by the offline dictionary. The
// word's surrounding blanks are trimmed before lookup.
TEST_F(TranslateRoutesTest, WordAndSentenceWithoutAnyKeyAnswerOffline) {
    const auto token = registerUser("ana@example.com");
    auto r = translate(token, "  resilient ", "word");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["translation"], "kiên cường; mau phục hồi");
    EXPECT_EQ(r.json()["engine"], "offline");
    EXPECT_EQ(r.json()["ipa"], "/rɪˈzɪljənt/");

    // Runs of blanks become one; a line break stays one.
    r = translate(token, "I  like \n\n ice\tcream.", "sentence");
    ASSERT_EQ(r.status, 200) << r.body;
    // Trace: the two spaces become one, the blank line becomes a single line break, and the tab
    // joins "ice cream" so it matches as one lexicon phrase glossed "kem".
    EXPECT_EQ(r.json(), Json({{"translation", "tôi thích\nkem."}, {"engine", "offline"}}));

    // A word the lexicon does not hold still gets 200, with an empty translation rather than an
    // error.
    r = translate(token, "xylophonist", "word");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["translation"], "");
}

// The unauthenticated request carries a valid body, so its 401 shows that authentication is
// checked before the body. Each later case fails on one field only.
TEST_F(TranslateRoutesTest, RequestsAreCheckedBeforeAnyEngineRuns) {
    const auto token = registerUser("ana@example.com");
    EXPECT_EQ(client().post("/v1/translate", {{"text", "hi"}, {"mode", "word"}}).status, 401);
    const std::pair<Json, std::pair<int, const char*>> cases[] = {
        {{{"text", "hi"}, {"mode", "poem"}}, {400, "invalid_mode"}},
        {{{"mode", "word"}}, {400, "bad_request"}},
        {{{"text", 5}, {"mode", "word"}}, {400, "bad_request"}},
        {{{"text", std::string(6000, 'a')}, {"mode", "sentence"}}, {413, "text_too_long"}},
    };
    for (const auto& [body, expected] : cases) {
        const auto r = client().post("/v1/translate", body, token);
        // The body dump is cut to 80 characters so the 6000-character case does not flood the
        // failure output.
        EXPECT_EQ(r.status, expected.first) << body.dump().substr(0, 80);
        EXPECT_EQ(r.json()["error"], expected.second);
    }
}

// A learner's own key that the vendor refuses maps to 502, not 401, so a client never treats it as
// a lost session. The settings call afterwards proves the token still works.
TEST_F(TranslateRoutesTest, OwnKeyRejectedIs502NeverASignOutAndNeverLogged) {
    const auto token = registerUser("ana@example.com");
    const std::string badKey = "AIzaSyTheLearnersRevokedKey";
    ASSERT_EQ(client().patch("/v1/settings", {{"preferredEngine", "google"}, {"byoProvider", "google"}, {"byoKey", badKey}}, token).status, 200);
    auto r = translate(token, "Good morning, everyone.", "sentence");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.json()["error"], "engine_key_rejected");
    EXPECT_EQ(client().get("/v1/settings", token).status, 200) << "the session is still alive";

    // The fake now accepts the learner's key, so the later steps reach the quota (429) and timeout
    // (502 engine_unavailable) paths instead of rejection.
    fake.googleKey = badKey;
    fake.setMode("google", VendorMode::Quota);
    r = translate(token, "Good morning, everyone.", "sentence");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.json()["error"], "engine_quota_exceeded");

    fake.setMode("google", VendorMode::Slow);
    r = translate(token, "Good morning, everyone.", "sentence");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.json()["error"], "engine_unavailable");

    fake.setMode("google", VendorMode::Normal);
    r = translate(token, "Good morning, everyone.", "sentence");
    EXPECT_EQ(r.json(), Json({{"translation", "google:Good morning, everyone."}, {"engine", "google"}}));
    // Checked after all four requests, so no path logged the learner's key.
    EXPECT_EQ(allLogs().find(badKey), std::string::npos) << allLogs();
}

// engines() reduces the settings answer to an id → available map. Only offline is usable until the
// learner stores a key of their own.
TEST_F(TranslateRoutesTest, SettingsListTheEnginesAndWhatThisUserCanUse) {
    const auto token = registerUser("ana@example.com");
    auto engines = [&] {
        Json out = Json::object();
        const auto answer = client().get("/v1/settings", token).json();
        for (const auto& e : answer["engines"]) out[e["id"].get<std::string>()] = e["available"];
        return out;
    };
    EXPECT_EQ(engines(), Json({{"deepl", false}, {"google", false}, {"libretranslate", false}, {"offline", true}}));
    client().patch("/v1/settings", {{"byoProvider", "deepl"}, {"byoKey", "deepl-good:fx"}}, token);
    EXPECT_EQ(engines()["deepl"], true);
    EXPECT_EQ(client().patch("/v1/settings", {{"preferredEngine", "offline"}}, token).status, 200);
    // "dictionary" is not an engine id, so the settings route refuses it with 400.
    EXPECT_EQ(client().patch("/v1/settings", {{"preferredEngine", "dictionary"}}, token).status, 400);

    // The learner's own DeepL key answers sentences in auto.
    client().patch("/v1/settings", {{"preferredEngine", "auto"}}, token);
    const auto r = translate(token, "See you tomorrow.", "sentence");
    EXPECT_EQ(r.json()["engine"], "deepl");
    // The learner's key, which ends in ":fx", was sent to the deepl-free URL rather than
    // deepl-pro.
    EXPECT_EQ(fake.seen().back().vendor, "deepl-free");
}

// serverGoogleKey is copied before the base configure runs, because the base reads it into
// config.engineKeys.google.
class ServerGoogleKeyTest : public TranslateRoutesTest {
protected:
    void configure(AppConfig& config) override {
        serverGoogleKey = fake.googleKey;
        TranslateRoutesTest::configure(config);
    }
};

// A user with no settings gets Google through the server's key. Quotes survive the round trip. A
// word missing from the lexicon falls back to Google instead of returning an empty string.
TEST_F(ServerGoogleKeyTest, ServerKeyServesEveryUserInAutoAndUnknownWords) {
    const auto token = registerUser("ana@example.com");
    auto r = translate(token, "It's \"fine\".", "sentence");
    EXPECT_EQ(r.json(), Json({{"translation", "google:It's \"fine\"."}, {"engine", "google"}}));
    r = translate(token, "xylophonist", "word");
    EXPECT_EQ(r.json()["translation"], "google:xylophonist");
    EXPECT_EQ(r.json()["engine"], "google");
    EXPECT_EQ(allLogs().find(fake.googleKey), std::string::npos);
}

// OCR through the route: recognised, then translated like a typed text.
std::string pngOf(const std::string& text, int px, const char* fg, const char* bg) {
    return test::renderText({text, px, fg, bg});
}

using test::base64;

// The first image is labelled JPEG but holds PNG bytes, and it is still read. The recognised text
// is then translated offline exactly as typed text would be.
TEST_F(TranslateRoutesTest, ScreenshotReadsBackWithItsTranslation) {
    const auto token = registerUser("ana@example.com");
    const auto sentence = pngOf("I like ice cream", 18, "white", "#1b1f27");
    const auto word = pngOf("resilient", 18, "black", "white");
    ASSERT_FALSE(sentence.empty());
    // Labelled JPEG, as the picture chooser labels everything; the bytes are PNG.
    auto r = client().post("/v1/ocr", {{"imageBase64", "data:image/jpeg;base64," + base64(sentence)}, {"translateTo", "vi"}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["text"], "I like ice cream");
    EXPECT_EQ(r.json()["translation"], "tôi thích kem");
    EXPECT_EQ(r.json()["engine"], "offline");

    // Two lines of one sentence are translated as one sentence; the text keeps its lines.
    const auto twoLines = test::renderText({"Children like\nice cream", 18, "black", "white"});
    r = client().post("/v1/ocr", {{"imageBase64", "data:image/png;base64," + base64(twoLines)}, {"translateTo", "vi"}}, token);
    EXPECT_EQ(r.json()["text"], "Children like\nice cream");
    // The line break stays in "text", but the translation has none: both lines were glossed as one
    // sentence.
    EXPECT_EQ(r.json()["translation"], "đứa trẻ thích kem");

    r = client().post("/v1/ocr", {{"imageBase64", "data:image/png;base64," + base64(word)}, {"translateTo", "vi"}}, token);
    EXPECT_EQ(r.json()["text"], "resilient");
    // A one-word recognition gets the full dictionary gloss, with both senses, as in word mode.
    EXPECT_EQ(r.json()["translation"], "kiên cường; mau phục hồi") << "one word is translated in word mode";
}

// The 401 case sends no token. Then come bytes that are not base64, base64 that is not an image, a
// non-string field and an unsupported target language. An image with no text is answered with 200
// and empty strings, not with an error.
TEST_F(TranslateRoutesTest, OcrRefusesBadImagesAndStrangers) {
    const auto token = registerUser("ana@example.com");
    EXPECT_EQ(client().post("/v1/ocr", {{"imageBase64", "data:image/png;base64,AAAA"}}).status, 401);
    const std::pair<Json, std::pair<int, const char*>> cases[] = {
        {{{"imageBase64", "data:image/png;base64,%%%"}, {"translateTo", "vi"}}, {400, "invalid_image"}},
        {{{"imageBase64", "data:image/png;base64," + base64("GIF89a not really")}, {"translateTo", "vi"}}, {400, "invalid_image"}},
        {{{"imageBase64", 12}, {"translateTo", "vi"}}, {400, "bad_request"}},
        {{{"imageBase64", "data:image/png;base64," + base64(pngOf("x", 10, "black", "white"))}, {"translateTo", "fr"}},
         {400, "unsupported_language"}},
    };
    for (const auto& [body, expected] : cases) {
        const auto r = client().post("/v1/ocr", body, token);
        EXPECT_EQ(r.status, expected.first) << r.body;
        EXPECT_EQ(r.json()["error"], expected.second);
    }
    const auto blank = pngOf(" ", 20, "black", "white");
    const auto r = client().post("/v1/ocr", {{"imageBase64", "data:image/png;base64," + base64(blank)}, {"translateTo", "vi"}}, token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["text"], "");
    EXPECT_EQ(r.json()["translation"], "");
}

}  // namespace
