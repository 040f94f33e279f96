// Pronunciation scoring: phoneme alignment weighted by phonetic features, the cap for a
// different word, and Vietnamese feedback that names the sound.
#include <gtest/gtest.h>

#include "dict/dictionary.h"
#include "pronounce/features.h"
#include "pronounce/scorer.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;

namespace {

const pronounce::Scorer& scorer() {
    static const pronounce::Scorer s(test::testDictionary()->pronunciation());
    return s;
}

double scoreOf(const char* target, const char* heard) { return scorer().score(target, heard).score; }

TEST(PronounceScorer, NearerSoundsScoreHigherAndEveryOtherWordStaysUnderTheCap) {
    struct Case {
        const char* target;
        const char* nearer;
        const char* farther;
    };
    const Case cases[] = {
        {"think", "sink", "pink"},    // θ→s (one place apart) against θ→p (place and manner)
        {"think", "pink", "link"},    // θ→l also changes voicing and manner
        {"ship", "sip", "tip"},       // ʃ→s against ʃ→t
        {"ship", "sheep", "shop"},    // the short/long swap is nearer than an open vowel
        {"this", "dis", "miss"},      // ð→d against ð→m
        {"bike", "buy", "boy"},       // a dropped final consonant against a changed diphthong too
        {"thank you", "sank you", "bank you"},
    };
    for (const auto& c : cases) {
        const double nearer = scoreOf(c.target, c.nearer), farther = scoreOf(c.target, c.farther);
        EXPECT_GT(nearer, farther) << c.target << ": " << c.nearer << " " << nearer << " vs " << c.farther << " " << farther;
        if (std::string(c.target).find(' ') == std::string::npos) {
            EXPECT_LE(nearer, pronounce::Scorer::kDifferentWordCap) << c.target << " heard " << c.nearer;
        }
        EXPECT_GT(farther, 0) << c.target << " heard " << c.farther;
        EXPECT_EQ(scoreOf(c.target, c.target), 100) << c.target;
    }
}

TEST(PronounceScorer, FeatureCostsOrderNearAndFarSounds) {
    using pronounce::substitutionCost;
    EXPECT_EQ(substitutionCost("TH", "TH"), 0);
    EXPECT_LT(substitutionCost("TH", "S"), substitutionCost("TH", "T"));
    EXPECT_LT(substitutionCost("TH", "T"), substitutionCost("TH", "L"));
    EXPECT_LT(substitutionCost("IH", "IY"), substitutionCost("IH", "AA"));
    EXPECT_LT(substitutionCost("S", "Z"), substitutionCost("S", "M"));
    // A vowel for a consonant is as bad as a deletion, so alignment never prefers it.
    EXPECT_EQ(substitutionCost("TH", "IY"), pronounce::kIndelCost);
    for (const char* a : {"TH", "IY", "NG"})
        for (const char* b : {"S", "AA", "R"}) EXPECT_EQ(substitutionCost(a, b), substitutionCost(b, a)) << a << b;
}

TEST(PronounceScorer, FeedbackNamesTheSoundHowToMakeItAndWhatWasHeard) {
    const auto sink = scorer().score("think", "sink");
    EXPECT_LT(sink.score, 60);
    EXPECT_EQ(sink.feedback,
              "Âm /θ/ trong \"think\": đặt đầu lưỡi giữa hai hàm răng rồi thổi hơi; bạn đọc thành /s/.");
    ASSERT_EQ(sink.edits.size(), 1u);
    EXPECT_EQ(sink.edits[0].kind, pronounce::PhonemeEdit::Kind::Substitution);
    EXPECT_EQ(sink.edits[0].expected, "TH");
    EXPECT_EQ(sink.edits[0].heard, "S");

    const auto buy = scorer().score("bike", "buy");
    EXPECT_NE(buy.feedback.find("Âm /k/ cuối trong \"bike\""), std::string::npos) << buy.feedback;
    EXPECT_NE(buy.feedback.find("bỏ mất âm cuối"), std::string::npos) << buy.feedback;

    const auto sheep = scorer().score("ship", "sheep");
    EXPECT_NE(sheep.feedback.find("Âm /ɪ/ trong \"ship\""), std::string::npos) << sheep.feedback;
    EXPECT_NE(sheep.feedback.find("bạn đọc thành /iː/"), std::string::npos) << sheep.feedback;

    // In a sentence the wrong word is named, and the right ones keep the score above the cap.
    const auto sentence = scorer().score("I think so", "I sink so");
    EXPECT_GT(sentence.score, 60);
    EXPECT_LT(sentence.score, 100);
    EXPECT_NE(sentence.feedback.find("trong \"think\""), std::string::npos) << sentence.feedback;
    EXPECT_EQ(scoreOf("I think so.", "i think so"), 100);  // case and punctuation do not count
}

TEST(PronounceScorer, SilenceScoresZeroAndAHomophoneCountsAsTheWord) {
    for (const char* heard : {"", "   ", "?!"}) {
        const auto r = scorer().score("think", heard);
        EXPECT_EQ(r.score, 0) << heard;
        EXPECT_NE(r.feedback.find("nói to"), std::string::npos) << r.feedback;
    }
    EXPECT_EQ(scoreOf("two", "too"), 100);
    EXPECT_LT(scoreOf("think", "think think"), 100);  // an extra word is not a match
    EXPECT_THROW(scorer().score("  ...  ", "think"), std::invalid_argument);
}

class PronounceRouteTest : public test::ServerTest {};

TEST_F(PronounceRouteTest, ScoresForASignedInLearnerAndRefusesBadInput) {
    EXPECT_EQ(client().post("/v1/pronounce", Json{{"target", "think"}, {"transcript", "sink"}}).status, 401);
    const auto token = registerUser("speaker@example.com");
    auto r = client().post("/v1/pronounce", Json{{"target", "think"}, {"transcript", "sink"}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json body = r.json();
    EXPECT_LT(body.at("score").get<double>(), 60);
    EXPECT_NE(body.at("feedback").get<std::string>().find("/θ/"), std::string::npos);
    ASSERT_EQ(body.at("details").size(), 1u);
    EXPECT_EQ(body.at("details")[0], (Json{{"type", "substitution"}, {"word", "think"}, {"expected", "θ"},
                                            {"heard", "s"}, {"cost", 0.1}}));
    EXPECT_EQ(body.at("expectedIpa"), "/θɪŋk/");

    r = client().post("/v1/pronounce", Json{{"target", "think"}, {"transcript", "think"}}, token);
    EXPECT_EQ(r.json().at("score"), 100);
    EXPECT_EQ(client().post("/v1/pronounce", Json{{"transcript", "x"}}, token).status, 400);
    EXPECT_EQ(client().post("/v1/pronounce", Json{{"target", "123"}, {"transcript", "x"}}, token).json(),
              Json({{"error", "invalid_target"}}));
    EXPECT_EQ(client().post("/v1/pronounce", Json{{"target", std::string(400, 'a')}, {"transcript", ""}}, token)
                  .status,
              400);
}

}  // namespace
