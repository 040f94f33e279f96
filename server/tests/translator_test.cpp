/*
 * Unit tests for Translator and OfflineGloss, with no HTTP server. make() builds a Translator
 * whose vendor URLs point at FakeVendors. It installs server credentials as chosen by a Keys
 * value, a stub IPA function that wraps the word in slashes, and a log sink that appends to the
 * log field. The lexicon and morphology come from test data, are loaded once and are shared. Tests
 * vary the fake's modes and the UserChoice (preferred engine, own provider, own key), then check
 * which engine answered, the text, any EngineError failure kind and how many calls reached each
 * vendor.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dict/lexicon.h"
#include "dict/morphology.h"
#include "support/vendor_fakes.h"
#include "translate/translator.h"

using namespace lumo::server;
using namespace lumo::server::translate;
using lumo::server::test::FakeVendors;
using lumo::server::test::VendorMode;

namespace {

// Reads the whole JSONL fixture into memory and parses it in one call. The file name is passed to
// fromString as its second argument.
dict::Lexicon fixtureLexicon() {
    std::ifstream in(std::string(LUMO_SERVER_TEST_DATA) + "/translate/lexicon/en_vi_01.jsonl");
    std::stringstream text;
    text << in.rdbuf();
    return dict::Lexicon::fromString(text.str(), "en_vi_01.jsonl");
}

// Function-local statics: the lexicon and the WordNet morphology load once and are shared by every
// test below.
const dict::Lexicon& lexicon() {
    static const auto lex = fixtureLexicon();
    return lex;
}

const dict::Morphology& morphology() {
    static const dict::Morphology m(LUMO_WORDNET_TEST_DIR);
    return m;
}

// Selects which server-side credentials make() installs. The Keys{} default installs none, so only
// offline remains.
struct Keys {
    bool deepl = false, google = false, libre = false;
};

class TranslatorTest : public ::testing::Test {
protected:
    std::unique_ptr<Translator> make(Keys keys) {
        TranslatorOptions o;
        o.server.googleUrl = fake.url("google");
        o.server.deeplFreeUrl = fake.url("deepl-free");
        o.server.deeplProUrl = fake.url("deepl-pro");
        if (keys.deepl) o.server.deepl = fake.deeplProKey;
        if (keys.google) o.server.google = fake.googleKey;
        // LibreTranslate is enabled by giving it a URL, not a key.
        if (keys.libre) o.server.libretranslateUrl = fake.url("libre");
        o.timeout = std::chrono::milliseconds(800);
        // The stub makes IPA predictable, so a test can see which form of the word reached it.
        o.ipa = [](std::string_view w) { return "/" + std::string(w) + "/"; };
        // Captures every log line so tests can check that key text never appears.
        o.log = [this](const std::string& line) { log += line + "\n"; };
        return std::make_unique<Translator>(std::move(o), lexicon(), &morphology());
    }
    // Builds a learner with their own provider and key. The preferred engine defaults to "auto".
    static UserChoice own(const std::string& provider, const std::string& key, const std::string& preferred = "auto") {
        return UserChoice{preferred, provider, key};
    }
    static std::map<std::string, bool> available(const Translator& t, const UserChoice& user) {
        std::map<std::string, bool> out;
        for (const auto& e : t.engines(user)) out[e.id] = e.available;
        return out;
    }
    FakeVendors fake;
    std::string log;
};

const std::string kText = "I like ice cream.";

// Each case sets fake modes, builds a fresh Translator and checks which engine answered in auto.
// The order is the learner's own key, then server DeepL, Google, LibreTranslate, and finally
// offline.
TEST_F(TranslatorTest, AutoTriesOwnKeyThenDeepLGoogleLibreThenOffline) {
    struct Case {
        const char* name;
        Keys keys;
        UserChoice user;
        std::vector<std::pair<const char*, VendorMode>> modes;
        const char* engine;
    };
    const Case cases[] = {
        {"nothing configured", {}, {}, {}, "offline"},
        {"server engines in order", {true, true, true}, {}, {}, "deepl"},
        {"deepl down", {true, true, true}, {}, {{"deepl", VendorMode::Broken}}, "google"},
        {"deepl slow, google out of quota", {true, true, true}, {}, {{"deepl", VendorMode::Slow}, {"google", VendorMode::Quota}}, "libretranslate"},
        {"every server engine failing", {true, true, true}, {}, {{"deepl", VendorMode::Broken}, {"google", VendorMode::Broken}, {"libre", VendorMode::Broken}}, "offline"},
        {"own google key before server deepl", {true, false, false}, own("google", "AIzaGoodKey"), {}, "google"},
        {"own key unreachable: server takes over", {false, true, false}, own("deepl", "deepl-good:fx"), {{"deepl", VendorMode::Slow}}, "google"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by all cases, so modes set here are reset to Normal at the end of
        // each case.
        for (const auto& [v, m] : c.modes) fake.setMode(v, m);
        const auto t = make(c.keys);
        const auto out = t->sentence(kText, c.user);
        EXPECT_EQ(out.engine, c.engine);
        if (std::string(c.engine) == "offline")
            EXPECT_EQ(out.translation, "tôi thích kem.");
        else
            EXPECT_EQ(out.translation, FakeVendors::translated(c.engine == std::string("libretranslate") ? "libre" : c.engine, kText));
        for (const auto& [v, m] : c.modes) fake.setMode(v, VendorMode::Normal);
    }
}

// All server engines are configured, yet a refused or over-quota own key throws instead of falling
// through. The learner sees the fault in their own key.
TEST_F(TranslatorTest, OwnKeyRejectedOrOutOfQuotaIsReportedNotHidden) {
    const auto t = make({true, true, true});
    try {
        t->sentence(kText, own("google", "AIzaRevoked"));
        FAIL() << "a rejected own key fell through to another engine";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.failure(), Failure::KeyRejected);
    }
    fake.setMode("deepl", VendorMode::Quota);
    try {
        t->sentence(kText, own("deepl", "deepl-good:fx"));
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.failure(), Failure::Quota);
    }
    EXPECT_EQ(log.find("AIzaRevoked"), std::string::npos) << log;
}

// Naming one engine disables the fallback chain. Google without any key fails as Unavailable, and
// a slow DeepL fails too. The Google count of 0 confirms nothing tried it as a substitute.
TEST_F(TranslatorTest, ChosenEngineIsUsedAloneAndItsFailureReported) {
    const auto t = make({true, false, false});
    EXPECT_EQ(t->sentence(kText, {"deepl"}).engine, "deepl");
    EXPECT_EQ(t->sentence(kText, {"offline"}).engine, "offline");

    auto failure = [&](const UserChoice& u) -> std::optional<Failure> {
        try {
            t->sentence(kText, u);
            return std::nullopt;
        } catch (const EngineError& e) {
            return e.failure();
        }
    };
    EXPECT_EQ(failure({"google"}), Failure::Unavailable) << "google has no key here";
    EXPECT_EQ(failure({"libretranslate"}), Failure::Unavailable);
    fake.setMode("deepl", VendorMode::Slow);
    EXPECT_EQ(failure({"deepl"}), Failure::Unavailable);
    EXPECT_EQ(fake.translations("google"), 0u);
}

// The LibreTranslate URL is set, but the fake reports no Vietnamese, so the engine is listed as
// unavailable. The engines() order stays fixed whatever is available.
TEST_F(TranslatorTest, EnginesReportWhatCanServeThisUserNow) {
    fake.libreOffersVietnamese = false;
    const auto t = make({true, false, true});
    EXPECT_EQ(available(*t, {}),
              (std::map<std::string, bool>{{"deepl", true}, {"google", false}, {"libretranslate", false}, {"offline", true}}));
    EXPECT_EQ(available(*t, own("google", "AIzaGoodKey"))["google"], true);
    std::vector<std::string> ids;
    for (const auto& e : t->engines({})) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"deepl", "google", "libretranslate", "offline"}));

    // A LibreTranslate without Vietnamese is never asked to translate.
    EXPECT_EQ(t->sentence(kText, {"auto"}).engine, "deepl");
    fake.setMode("deepl", VendorMode::Broken);
    // With DeepL broken, auto goes straight to offline. The libre count of 0 shows LibreTranslate
    // was never called.
    EXPECT_EQ(t->sentence(kText, {"auto"}).engine, "offline");
    EXPECT_EQ(fake.translations("libre"), 0u);
}

// Changing the fake's accepted key makes the server's DeepL key fail. The first call tries DeepL
// once and falls to Google. Afterwards DeepL is reported unavailable and is not tried again, so
// the DeepL count stays at 1.
TEST_F(TranslatorTest, ServerKeyTheVendorRejectsIsSkippedFromThenOn) {
    const auto t = make({true, true, false});
    fake.deeplProKey = "rotated-by-vendor";
    EXPECT_EQ(t->sentence(kText, {}).engine, "google");
    EXPECT_FALSE(available(*t, {})["deepl"]);
    EXPECT_EQ(t->sentence(kText, {}).engine, "google");
    EXPECT_EQ(fake.translations("deepl"), 1u);
}

// The lexicon resolves capitals, inflections (running, geese) and phrasal verbs. Only the unknown
// word goes to DeepL, and every answer still carries IPA.
TEST_F(TranslatorTest, WordModeUsesTheLexiconWithIpaAndFallsBackForUnknownWords) {
    const auto t = make({true, false, false});
    struct Case {
        const char* text;
        const char* translation;
        const char* engine;
    } cases[] = {
        {"resilient", "kiên cường; mau phục hồi", "offline"},
        {"Resilient", "kiên cường; mau phục hồi", "offline"},
        {"running", "chạy; điều hành; cuộc chạy", "offline"},
        {"geese", "con ngỗng", "offline"},
        {"look up", "tra cứu; ngước nhìn lên", "offline"},
        {"serendipity", "deepl:serendipity", "deepl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto out = t->word(c.text, {});
        EXPECT_EQ(out.translation, c.translation);
        EXPECT_EQ(out.engine, c.engine);
        EXPECT_FALSE(out.ipa.empty());
    }
    // The stub returns its argument between slashes, so this shows the word is lowercased before
    // the IPA lookup.
    EXPECT_EQ(t->word("Resilient", {}).ipa, "/resilient/");
    EXPECT_EQ(fake.translations("deepl"), 1u) << "known words never leave the server";

    // Nothing anywhere knows it: an empty translation, not an error.
    const auto bare = make({});
    const auto out = bare->word("serendipity", {});
    EXPECT_EQ(out.translation, "");
    EXPECT_EQ(out.engine, "offline");
}

// Multi-word entries win over single words. "looked up" reaches "look up" through morphology.
// Punctuation and curly quotes are kept, and unknown words such as "She" or "two" stay as written.
// "The" vanishes, and when no word at all is known ("Zebras graze") the result is empty rather
// than the input.
TEST(OfflineGlossTest, LongestPhraseFirstPunctuationKeptUnknownWordsAsWritten) {
    const OfflineGloss gloss(lexicon(), &morphology());
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"I like ice cream.", "tôi thích kem."},
        {"Ice, cream!", "băng, kem!"},
        {"Look up the word every morning", "tra cứu từ mỗi buổi sáng"},
        {"She looked up two words", "She tra cứu two từ"},
        {"The quick brown fox", "nhanh nâu con cáo"},
        {"Children run", "đứa trẻ chạy"},
        {"I like Lumo", "tôi thích Lumo"},
        {"“I like it”", "“tôi thích it”"},
        {"Zebras graze", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(gloss.gloss(c.text), c.expected) << c.text;
}

// Parenthesised parts are removed along with their extra space, and only the text before the first
// comma or semicolon is kept.
TEST(OfflineGlossTest, OnlyTheFirstOfSeveralNearSynonymsIsKept) {
    EXPECT_EQ(withoutParentheses("chuỗi (liên tiếp)"), "chuỗi");
    EXPECT_EQ(withoutParentheses("a (b) c"), "a c");
    EXPECT_EQ(withoutParentheses("(x)"), "");
    EXPECT_EQ(firstSynonym("cô ấy, chị ấy, bà ấy"), "cô ấy");
    EXPECT_EQ(firstSynonym("đi; rời đi"), "đi");
}

}  // namespace
