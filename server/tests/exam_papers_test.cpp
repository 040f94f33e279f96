// Exam papers: the loader refuses every broken rule with file and place, a taker never sees the
// key, answers are graded in the forms the client sends, and each test's scale converts at its
// edges as the official tables do.
#include "support/test_server.h"

#include "dict/dictionary.h"
#include "exams/grading.h"
#include "exams/paper.h"
#include "exams/scales.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace lumo::server {
namespace {

using nlohmann::json;
using namespace exams;

json fixture(const std::string& name) {
    std::ifstream in(std::string(LUMO_SERVER_TEST_DATA) + "/exams/" + name);
    return json::parse(in);
}

// The fixture folder holds three papers, and loading keeps unpublished ones too: toeic-02 is found
// with published false. Publication therefore filters what takers are shown, not what loads.
TEST(ExamPaperLoad, theFixturePapersLoadWithTheirKeys) {
    const auto set = PaperSet::loadFolder(std::string(LUMO_SERVER_TEST_DATA) + "/exams");
    ASSERT_EQ(set.size(), 3u);
    const Paper* toeic = set.find("toeic-01");
    ASSERT_NE(toeic, nullptr);
    EXPECT_TRUE(toeic->published);
    EXPECT_FALSE(set.find("toeic-02")->published);
    ASSERT_EQ(toeic->sections.size(), 2u);
    // Section 0 is the listening section here. Its second part carries three audio lines, and the
    // first of them is read by the "narrator" voice.
    EXPECT_EQ(toeic->sections[0].parts[1].audio.size(), 3u);
    EXPECT_EQ(toeic->sections[0].parts[1].audio[0].voice, "narrator");
    // The second question of the reading part is the short typed one, with a maxWords of 2. The
    // answer-form cases below grade it.
    const Question& shortQ = toeic->sections[1].parts[0].questions[1];
    EXPECT_EQ(shortQ.kind, "short");
    EXPECT_EQ(shortQ.maxWords, 2);
    // Writing questions carry targetWords instead of options. The IELTS fixture's third section
    // holds its writing question.
    EXPECT_EQ(set.find("ielts-01")->sections[2].parts[0].questions[0].targetWords, 250);
}

TEST(ExamPaperLoad, theBundledPapersAllLoad) {
    // Every paper we ship passes the loader; a broken one would stop the server at start.
    const auto dir = std::filesystem::path(LUMO_SERVER_SHARE_DIR) / "exams";
    // Default-constructed so that the assignment inside ASSERT_NO_THROW can replace it.
    PaperSet set;
    // The load is asserted before the directory check, so loadFolder on an absent folder must
    // return without throwing. Only after that is the test skipped.
    ASSERT_NO_THROW(set = PaperSet::loadFolder(dir));
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no bundled papers yet";
    // Every exam type listed in kTypes needs at least one published paper among the bundled ones,
    // so a type that ships only drafts fails here.
    for (std::string_view type : kTypes) {
        const bool any = std::any_of(set.all().begin(), set.all().end(),
                                     [&](const Paper& p) { return p.type == type && p.published; });
        EXPECT_TRUE(any) << "no published " << type << " paper";
    }
}

// One loader rule: the case name, a mutation applied to a valid fixture, and a fragment that the
// PaperError message must contain.
struct Refusal {
    const char* name;
    std::function<void(json&)> change;
    const char* reason;  // part of the message
};

class ExamPaperRefuses : public ::testing::TestWithParam<Refusal> {};

// Each case starts from the valid TOEIC fixture, so each mutation breaks exactly one rule. The
// message must carry the path given to addText, followed by ": " and the case's reason.
TEST_P(ExamPaperRefuses, aBrokenPaperStopsTheLoadNamingFileAndReason) {
    json paper = fixture("toeic-01.json");
    GetParam().change(paper);
    PaperSet set;
    try {
        // The path is what the loader names in its message, and, as idNotItsFile shows, what it
        // checks the paper id against.
        set.addText(paper.dump(), "/data/exams/toeic-01.json");
        // Reached only if addText returns, which means the mutation was accepted.
        FAIL() << "accepted";
    } catch (const PaperError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("/data/exams/toeic-01.json: "), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
    }
}

// Returns a reference to question i of part `part` in section s, so the mutations can edit the
// JSON in place.
json& q(json& p, int s, int part, int i) { return p["sections"][s]["parts"][part]["questions"][i]; }

INSTANTIATE_TEST_SUITE_P(
    Rules, ExamPaperRefuses,
    ::testing::Values(
        Refusal{"unknownType", [](json& p) { p["type"] = "toefl"; }, "unknown type"},
        Refusal{"idNotItsFile", [](json& p) {
                    // Every occurrence is renamed, the paper id and each question id prefix alike,
                    // so the questions still count correctly from toeic-03-q01. Only the
                    // id-versus-file rule breaks, because the path still says toeic-01.json.
                    p = json::parse(std::regex_replace(p.dump(), std::regex("toeic-01"), "toeic-03"));
                },
                "must be in toeic-03.json"},
        Refusal{"idWithoutNumber", [](json& p) { p["id"] = "toeic-x1"; }, "\"id\" must be toeic-NN"},
        Refusal{"noTimeLimit", [](json& p) { p.erase("timeLimitMin"); }, "\"timeLimitMin\" is missing"},
        Refusal{"publishedAsText", [](json& p) { p["published"] = "yes"; }, "\"published\" must be true or false"},
        Refusal{"noSections", [](json& p) { p["sections"] = json::array(); }, "\"sections\" is empty"},
        Refusal{"grammarOutsideAptis", [](json& p) { p["sections"][1]["skill"] = "grammar"; }, "unknown skill"},
        Refusal{"twoListeningSections", [](json& p) { p["sections"][1]["skill"] = "listening"; p["sections"][1]["parts"][0]["audio"] = p["sections"][0]["parts"][0]["audio"]; },
                "a second listening section"},
        Refusal{"listeningWithoutAudio", [](json& p) { p["sections"][0]["parts"][0].erase("audio"); },
                "sections[0].parts[0]: \"audio\" must be a list"},
        Refusal{"unknownVoice", [](json& p) { p["sections"][0]["parts"][0]["audio"][0]["voice"] = "child"; }, "unknown voice"},
        Refusal{"audioOnReading", [](json& p) { p["sections"][1]["parts"][0]["audio"] = p["sections"][0]["parts"][0]["audio"]; },
                "only listening parts have \"audio\""},
        Refusal{"idsNotCounting", [](json& p) { q(p, 0, 1, 0)["id"] = "toeic-01-q07"; }, "must be toeic-01-q02"},
        Refusal{"unknownKind", [](json& p) { q(p, 0, 0, 0)["kind"] = "cloze"; }, "unknown kind"},
        Refusal{"answerOutOfRange", [](json& p) { q(p, 0, 0, 0)["answer"] = 3; }, "is not the index of an option"},
        Refusal{"answerAsText", [](json& p) { q(p, 0, 0, 0)["answer"] = "0"; }, "\"answer\" must be the index"},
        Refusal{"mcqWithFiveOptions", [](json& p) { q(p, 0, 1, 0)["options"] = {"a", "b", "c", "d", "e"}; }, "3 to 4 options"},
        Refusal{"repeatedOption", [](json& p) { q(p, 0, 1, 0)["options"] = {"a", "b", "a"}; }, "listed twice"},
        Refusal{"noExplanation", [](json& p) { q(p, 1, 0, 0).erase("explanationVi"); }, "\"explanationVi\" is missing"},
        Refusal{"shortWithoutAnswers", [](json& p) { q(p, 1, 0, 1).erase("answers"); }, "\"answers\" must be a list"},
        Refusal{"shortKeyOverItsLimit", [](json& p) { q(p, 1, 0, 1)["answers"] = {"in room two oh four"}; }, "longer than maxWords"},
        Refusal{"essayInReading", [](json& p) { q(p, 1, 0, 2) = {{"id", "toeic-01-q06"}, {"kind", "essay"}, {"prompt", "Write."}, {"targetWords", 100}, {"task", "toeic-email"}}; },
                "an essay question in a reading section"},
        Refusal{"essayWithKey", [](json& p) {
                    // Appends a writing section whose essay carries an "answer". Its id q07
                    // follows the fixture's six questions, so numbering stays valid and only the
                    // no-key rule fails.
                    p["sections"].push_back({{"title", "Writing"}, {"skill", "writing"}, {"parts", {{{"questions", {{{"id", "toeic-01-q07"}, {"kind", "essay"}, {"prompt", "Write."}, {"targetWords", 100}, {"task", "toeic-email"}, {"answer", 0}}}}}}}});
                },
                "has no key"},
        Refusal{"essayWithoutTarget", [](json& p) {
                    // The same appended writing section, without targetWords. Everything else is
                    // valid, so the missing field is the only complaint.
                    p["sections"].push_back({{"title", "Writing"}, {"skill", "writing"}, {"parts", {{{"questions", {{{"id", "toeic-01-q07"}, {"kind", "essay"}, {"prompt", "Write."}, {"task", "toeic-email"}}}}}}}});
                },
                "\"targetWords\" is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

// A truncated document fails inside the JSON parser, and that failure must still surface as
// PaperError rather than as the parser's own exception.
TEST(ExamPaperLoad, notJsonIsRefusedWithItsFile) {
    PaperSet set;
    EXPECT_THROW(set.addText("{\"id\": ", "toeic-01.json"), PaperError);
}

TEST(ExamPaperPublic, theTakerNeverSeesKeyExplanationOrTranscript) {
    // parsePaper builds the Paper straight from JSON, with no file path involved, unlike addText.
    const Paper paper = parsePaper(fixture("toeic-01.json"));
    // The callback maps a section and part index to that part's recording URL. publicPaper uses it
    // as audioUrl for parts with audio (s0p1 here) and gives parts without audio an empty string.
    const json pub = publicPaper(paper, [](std::size_t s, std::size_t p) {
        return "http://x/v1/audio/exams/s" + std::to_string(s) + "p" + std::to_string(p) + ".wav";
    });
    // The whole dump is searched rather than chosen fields, so a key, explanation or transcript
    // showing up at any depth fails the test. The last two strings are text taken from those
    // hidden fields.
    const std::string text = pub.dump();
    for (const char* hidden : {"\"answer\"", "\"answers\"", "explanationVi", "\"audio\"", "phòng 204", "next to the bank"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(pub["sections"][0]["parts"][1]["audioUrl"], "http://x/v1/audio/exams/s0p1.wav");
    EXPECT_EQ(pub["sections"][1]["parts"][0]["audioUrl"], "");
    // Options stay visible and in their order, since the taker answers by index into them.
    EXPECT_EQ(pub["sections"][1]["parts"][0]["questions"][2]["options"], json({"Monday", "Wednesday", "Friday"}));
}

// ------------------------------------------------------------------ answers

struct AnswerCase {
    const char* name;
    int question;  // index in the TOEIC fixture's reading part, or -1 for the first listening question
    // The answer exactly as the client would send it in JSON; null stands for a question left
    // unanswered.
    json answer;
    // The verdict objectiveCorrect must give.
    bool right;
};

class ExamAnswerForms : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ExamAnswerForms, gradedInTheFormTheClientSends) {
    const Paper paper = parsePaper(fixture("toeic-01.json"));
    const auto& c = GetParam();
    // -1 picks the first listening choice question. Other values index the reading part, where 1
    // is the short question and 2 the matching one.
    const Question& question =
        c.question < 0 ? paper.sections[0].parts[0].questions[0] : paper.sections[1].parts[0].questions[c.question];
    // A JSON null becomes a null pointer, which is how objectiveCorrect receives a missing answer.
    const json* answer = c.answer.is_null() ? nullptr : &c.answer;
    EXPECT_EQ(objectiveCorrect(question, answer), c.right);
}

// A choice answer must be the decimal string of an option index. The number 0, "+0", the option's
// text and a 20-digit string are all wrong. A short answer is compared after trimming, collapsing
// spaces and ignoring case, and may match any listed variant such as "204". It fails over maxWords
// 2 ("room 204 please" is three words), or when it is only spaces or sent as a list.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExamAnswerForms,
    ::testing::Values(AnswerCase{"indexInDecimal", -1, "0", true}, AnswerCase{"otherIndex", -1, "1", false},
                      AnswerCase{"optionTextIsNotAnIndex", -1, "A", false},
                      AnswerCase{"numberInsteadOfText", -1, 0, false}, AnswerCase{"signedIndex", -1, "+0", false},
                      AnswerCase{"hugeIndex", -1, "99999999999999999999", false}, AnswerCase{"unanswered", -1, nullptr, false},
                      AnswerCase{"matchingIndex", 2, "2", true},
                      AnswerCase{"shortExact", 1, "Room 204", true},
                      AnswerCase{"shortCaseAndSpaces", 1, "  room    204 ", true},
                      AnswerCase{"shortVariant", 1, "204", true}, AnswerCase{"shortWrong", 1, "Room 205", false},
                      AnswerCase{"shortOverMaxWords", 1, "room 204 please", false},
                      AnswerCase{"shortOnlySpaces", 1, "   ", false}, AnswerCase{"shortAsList", 1, json::array({"204"}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ scales

struct ScaleCase {
    const char* name;
    // Held as a function so each conversion runs inside its own test case.
    std::function<double()> value;
    // Compared with EXPECT_DOUBLE_EQ, so integer results are converted to double first.
    double expected;
};

class ExamScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ExamScales, convertAsTheTestsOwnTable) { EXPECT_DOUBLE_EQ(GetParam().value(), GetParam().expected); }

// TOEIC sections run from 5 to 495 in steps of 5, since % 5 applies, so the return type is
// integral. Listening tops out at 0.93, and reading gives less for the same fraction: 0.5 gives
// 225 in reading and 255 in listening. IELTS raw marks out of 40 use separate tables, so raw 32 is
// 7.5 in listening while reading needs 33. ieltsBand first scales a fraction onto 40. Overall and
// VSTEP scores round to halves with quarters going up: 6.25 gives 6.5 and 6.125 gives 6.0; VSTEP
// 0.62 gives 6.2, which becomes 6.0, and 0.625 gives 6.25, which becomes 6.5. Aptis is the
// fraction times 50.
INSTANTIATE_TEST_SUITE_P(
    Tables, ExamScales,
    ::testing::Values(
        ScaleCase{"toeicNothingRight", [] { return toeicSection(0, false); }, 5},
        ScaleCase{"toeicAllRight", [] { return toeicSection(1, true); }, 495},
        ScaleCase{"toeicListeningTopBeforeAll", [] { return toeicSection(0.93, false); }, 495},
        ScaleCase{"toeicReadingLowerForSameRaw", [] { return toeicSection(0.5, true); }, 225},
        ScaleCase{"toeicListeningHalf", [] { return toeicSection(0.5, false); }, 255},
        ScaleCase{"toeicStepsOfFive", [] { return toeicSection(0.55, false) % 5; }, 0},
        ScaleCase{"toeicProductiveHalf", [] { return toeicProductive(0.5); }, 100},
        ScaleCase{"ieltsListening30is7", [] { return ieltsBandFromRaw(30, false); }, 7.0},
        ScaleCase{"ieltsListening29is6_5", [] { return ieltsBandFromRaw(29, false); }, 6.5},
        ScaleCase{"ieltsReading30is7", [] { return ieltsBandFromRaw(30, true); }, 7.0},
        ScaleCase{"ieltsReading33is7_5", [] { return ieltsBandFromRaw(33, true); }, 7.5},
        ScaleCase{"ieltsListening32is7_5", [] { return ieltsBandFromRaw(32, false); }, 7.5},
        ScaleCase{"ieltsAll40", [] { return ieltsBand(1.0, false); }, 9.0},
        ScaleCase{"ieltsNothing", [] { return ieltsBand(0.0, true); }, 0.0},
        ScaleCase{"ieltsFractionOnto40", [] { return ieltsBand(0.75, false); }, 7.0},  // 30 of 40
        ScaleCase{"ieltsOverallQuarterUp", [] { return ieltsOverall(6.25); }, 6.5},
        ScaleCase{"ieltsOverallThreeQuartersUp", [] { return ieltsOverall(6.75); }, 7.0},
        ScaleCase{"ieltsOverallEighthDown", [] { return ieltsOverall(6.125); }, 6.0},
        ScaleCase{"ieltsOverallExact", [] { return ieltsOverall(6.5); }, 6.5},
        ScaleCase{"ieltsWritingHalves", [] { return ieltsProductiveBand(0.7); }, 6.5},
        ScaleCase{"vstepHalves", [] { return vstepSkill(0.62); }, 6.0},
        ScaleCase{"vstepQuarterUp", [] { return vstepSkill(0.625); }, 6.5},
        ScaleCase{"vstepAll", [] { return vstepSkill(1.0); }, 10.0},
        ScaleCase{"vstepOverallRounds", [] { return vstepOverall(5.25); }, 5.5},
        ScaleCase{"aptisAll", [] { return aptisScore(1.0); }, 50},
        ScaleCase{"aptisNothing", [] { return aptisScore(0.0); }, 0},
        ScaleCase{"aptisHalf", [] { return aptisScore(0.5); }, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// VSTEP has no level below 4.0, B1 from 4.0 to 5.5, B2 from 6.0 to 8.0 and C1 from 8.5. Aptis
// thresholds differ by skill: 24 is B1 in listening but only A2 in reading. Grammar has no level
// at all.
TEST(ExamLevels, vstepAndAptisLevelsAtTheirBoundaries) {
    EXPECT_EQ(vstepLevel(3.5), std::nullopt);
    EXPECT_EQ(vstepLevel(4.0), "B1");
    EXPECT_EQ(vstepLevel(5.5), "B1");
    EXPECT_EQ(vstepLevel(6.0), "B2");
    EXPECT_EQ(vstepLevel(8.0), "B2");
    EXPECT_EQ(vstepLevel(8.5), "C1");
    EXPECT_EQ(vstepLevel(10.0), "C1");
    EXPECT_EQ(aptisLevel("listening", 7), "A0");
    EXPECT_EQ(aptisLevel("listening", 24), "B1");
    EXPECT_EQ(aptisLevel("listening", 23), "A2");
    EXPECT_EQ(aptisLevel("reading", 24), "A2");  // reading asks 26 for B1
    EXPECT_EQ(aptisLevel("speaking", 41), "B2");
    EXPECT_EQ(aptisLevel("writing", 50), "C");
    EXPECT_EQ(aptisLevel("grammar", 50), std::nullopt);
}

// ------------------------------------------------------------------ essays

TEST(ExamWritingEstimate, moreIssuesNeverScoreHigherAndFarTooShortIsCapped) {
    // Only the issues field changes below, so any change in quality comes from it alone. last
    // starts at 2 so that the first estimate has nothing earlier to beat.
    WritingSignals s{200, 110, 100, 15, 0};
    double last = 2;
    for (std::size_t issues : {0, 2, 5, 10, 20, 40}) {
        s.issues = issues;
        const double q = estimateQuality(s, 250, 250);
        EXPECT_LE(q, last) << issues;
        last = q;
    }
    // The tiny and shortish signal sets are capped at 0.3 and 0.6, whatever the rest of their
    // figures.
    WritingSignals tiny{60, 50, 45, 10, 0};
    EXPECT_LE(estimateQuality(tiny, 250, 250), 0.3);
    WritingSignals shortish{200, 120, 100, 20, 0};
    EXPECT_LE(estimateQuality(shortish, 250, 250), 0.6);
    // Value-initialised signals, all zero, must give exactly 0, not merely a low score.
    EXPECT_EQ(estimateQuality(WritingSignals{}, 250, 250), 0.0);
}

class ExamWritingSamples : public ::testing::Test {
protected:
    // The function-local static is built once and shared by every test in the fixture. It is made
    // from the test dictionary's lexicon and morphology.
    static std::shared_ptr<const WordLevels> levels() {
        static auto l = std::make_shared<const WordLevels>(test::testDictionary()->lexicon(),
                                                           &test::testDictionary()->morphology());
        return l;
    }
};

TEST_F(ExamWritingSamples, aStrongEssayBandsAboveAWeakOne) {
    // The issue counts stand in for the grammar engine's findings on each sample.
    const std::string weak = "I think car is bad. Car is bad for city. I no like car. Car make smoke. "
                             "Car is bad bad bad. I think city no car is good.";
    const std::string strong =
        "Many people argue that private cars should be banned from city centres, and I largely agree with this view. "
        "Traffic congestion wastes valuable time, while exhaust fumes damage the health of residents and visitors. "
        "Pedestrian streets, by contrast, encourage walking, support local businesses and make public spaces safer "
        "for children and elderly people. Several European capitals have already introduced such restrictions with "
        "impressive results: air quality improved, noise decreased and shops reported more customers than before. "
        "Nevertheless, a complete ban would create genuine difficulties. Delivery companies, emergency services and "
        "disabled drivers depend on access to central districts, so any policy must include sensible exceptions. "
        "Moreover, governments would need to invest heavily in reliable public transport, because commuters cannot "
        "be expected to abandon their vehicles without a convenient alternative. Buses, trams and bicycle lanes "
        "should therefore be expanded before restrictions begin, and fares should remain affordable for families. "
        "In my opinion, the advantages of car-free centres clearly outweigh the disadvantages, provided that the "
        "change is gradual and carefully planned. Cities are places for people rather than machines, and reducing "
        "traffic would allow them to become cleaner, quieter and more pleasant. Authorities should consult "
        "residents, publish clear timetables and monitor the effects, adjusting the rules where problems appear. "
        "If these conditions are met, a ban on cars in city centres could be one of the most beneficial decisions "
        "a modern city ever makes, improving health, strengthening communities and protecting the environment for "
        "future generations who will inherit the consequences of our choices today.";
    Question essay;
    essay.kind = "essay";
    essay.targetWords = 250;
    essay.minWords = 250;
    // count(n) yields an issue counter that reports n for any text. The weak sample gets 8 issues
    // and the strong one 1.
    const auto count = [](std::size_t n) { return [n](std::string_view) { return n; }; };
    // Both graders share the same word levels, so only the issue count and the text differ between
    // them.
    const EstimatedWritingGrader weakGrader(count(8), levels()), strongGrader(count(1), levels());
    const double w = weakGrader.quality(essay, weak);
    const double s = strongGrader.quality(essay, strong);
    // Quality is judged through the IELTS writing band: the weak sample must land at 3.0 or below
    // and the strong one at 6.0 or above.
    EXPECT_LE(ieltsProductiveBand(w), 3.0) << w;
    EXPECT_GE(ieltsProductiveBand(s), 6.0) << s;
    // The strong sample's signals are checked directly: at least 250 words, and more than five
    // words the levels count as advanced.
    const auto strongSignals = writingSignals(strong, 1, levels().get());
    EXPECT_GE(strongSignals.words, 250u);
    EXPECT_GT(strongSignals.advanced, 5u);
}

TEST(ExamModelGrading, theModelsBandCountsAndAnythingElseFallsBackToTheEstimate) {
    Question essay;
    essay.kind = "essay";
    essay.task = "ielts-task2";
    essay.prompt = "Should cities ban cars?";
    essay.targetWords = 250;
    // Returns a fixed 0.25, so any result that did not come from the model shows up as exactly
    // that value.
    struct Fallback : WritingGrader {
        double quality(const Question&, std::string_view) const override { return 0.25; }
    };
    const auto fallback = std::make_shared<Fallback>();
    std::string sentUser;
    // The model call checks that the system prompt asks for a "band" and records the user message.
    // It then returns whatever the reply function gives, or lets its exception through.
    const auto grader = [&](std::function<std::string()> reply) {
        return ModelWritingGrader(
            [&sentUser, reply](const std::string& system, const std::string& user) {
                EXPECT_NE(system.find("\"band\""), std::string::npos);
                sentUser = user;
                return reply();
            },
            fallback);
    };
    // A valid band on the 0–9 scale becomes a fraction: 6.5 / 9 ≈ 0.722. The prompt and the essay
    // both travel in the user message.
    EXPECT_DOUBLE_EQ(grader([] { return R"({"band": 6.5})"; }).quality(essay, "Cars make noise."), 6.5 / 9.0);
    EXPECT_NE(sentUser.find("Should cities ban cars?"), std::string::npos);
    EXPECT_NE(sentUser.find("Cars make noise."), std::string::npos);
    // A band out of range, a band as text, text that is not JSON, a bare array and an object
    // without "band" all fall back to 0.25.
    for (const char* bad : {R"({"band": 12})", R"({"band": "9"})", "not json", R"([6])", R"({"score": 7})"})
        EXPECT_DOUBLE_EQ(grader([bad] { return std::string(bad); }).quality(essay, "Cars make noise."), 0.25) << bad;
    // A model call that throws also takes the fallback, and the grade itself does not fail.
    EXPECT_DOUBLE_EQ(grader([]() -> std::string { throw std::runtime_error("timeout"); }).quality(essay, "Cars."), 0.25);
    EXPECT_DOUBLE_EQ(grader([] { return R"({"band": 9})"; }).quality(essay, "   "), 0.0);  // nothing written
}

// ------------------------------------------------------------------ a whole attempt

class FixedWriting : public WritingGrader {
public:
    // Gives the same quality for every question it grades, fixing the written fraction of an
    // attempt.
    explicit FixedWriting(double q) : _q(q) {}
    double quality(const Question&, std::string_view) const override { return _q; }

private:
    double _q;
};

TEST(ExamGrading, sectionsConvertAndTheScoresKeepTheTestsOrder) {
    const Paper ielts = parsePaper(fixture("ielts-01.json"));
    // q01 and q02 match only after trimming, collapsing spaces and ignoring case, which gives
    // listening 1.0. q03 and q04 give reading half right. q05 goes to FixedWriting, and q06 is a
    // number where typed text is expected.
    const json answers = {{"ielts-01-q01", " clarke "}, {"ielts-01-q02", "Nine  Thirty"}, {"ielts-01-q03", "0"},
                          {"ielts-01-q04", "1"},        {"ielts-01-q05", "An essay."},   {"ielts-01-q06", 42}};
    const Grading g = gradeAttempt(ielts, answers, FixedWriting(0.7));
    ASSERT_EQ(g.sections.size(), 4u);
    EXPECT_DOUBLE_EQ(g.sections[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(g.sections[1].fraction, 0.5);
    EXPECT_DOUBLE_EQ(g.sections[2].fraction, 0.7);
    EXPECT_DOUBLE_EQ(g.sections[3].fraction, 0.0);  // a number is no typed answer
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so the scores object must keep the order in which
    // grading inserts keys.
    for (const auto& [k, v] : g.scores.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "listening", "reading", "writing", "speaking", "overall"}));
    // The bands worked out: listening 1.0 is 40 of 40, giving 9.0. Writing 0.7 gives 6.5 through
    // the productive band, and speaking 0 gives 0.
    EXPECT_EQ(g.scores["listening"], 9.0);
    EXPECT_EQ(g.scores["reading"], 5.5);   // 20 of 40
    EXPECT_EQ(g.scores["writing"], 6.5);
    EXPECT_EQ(g.scores["speaking"], 0.0);
    EXPECT_EQ(g.scores["overall"], 5.5);   // 21 / 4 = 5.25, up to 5.5
    EXPECT_NE(g.scores["label"].get<std::string>().find("ước tính"), std::string::npos);
    EXPECT_NE(g.scores["label"].get<std::string>().find("rút gọn"), std::string::npos);
}

TEST(ExamGrading, toeicTotalsItsTwoSectionsAndVstepAndAptisNameTheirLevels) {
    const Paper toeic = parsePaper(fixture("toeic-01.json"));
    // An empty answer object leaves every question unanswered. Each TOEIC section takes its floor
    // of 5, for a total of 10.
    const Grading t = gradeAttempt(toeic, json::object(), FixedWriting(0));
    EXPECT_EQ(t.scores["listening"], 5);
    EXPECT_EQ(t.scores["reading"], 5);
    EXPECT_EQ(t.scores["total"], 10);

    // Only the type changes on the copied paper, so scaledScores picks the scale by type alone.
    // Each entry passed to it gives a skill, a fraction and a third figure.
    Paper vstep = toeic;
    vstep.type = "vstep";
    // VSTEP: 0.8 gives 8.0 and 0.65 gives 6.5. The overall is (8.0 + 6.5) / 2 = 7.25, which
    // becomes 7.5, and 7.5 falls in B2.
    const auto v = scaledScores(vstep, {{"listening", 0.8, 3}, {"reading", 0.65, 3}});
    EXPECT_EQ(v["listening"], 8.0);
    EXPECT_EQ(v["reading"], 6.5);
    EXPECT_EQ(v["overall"], 7.5);  // 7.25 up
    EXPECT_EQ(v["level"], "B2");
    EXPECT_NE(v["label"].get<std::string>().find("Bậc B2"), std::string::npos);

    Paper aptis = toeic;
    aptis.type = "aptis";
    // Aptis skills are the fraction times 50. The total is listening 25 plus reading 40, which is
    // 65. Only skills that have levels get a "<skill>Level" entry.
    const auto a = scaledScores(aptis, {{"grammar", 1.0, 3}, {"listening", 0.5, 3}, {"reading", 0.8, 3}});
    EXPECT_EQ(a["grammar"], 50);
    EXPECT_EQ(a["listening"], 25);
    EXPECT_EQ(a["reading"], 40);
    EXPECT_EQ(a["total"], 65);  // grammar & vocabulary is not in the final
    EXPECT_EQ(a["listeningLevel"], "B1");
    EXPECT_EQ(a["readingLevel"], "B2");
    EXPECT_FALSE(a.contains("grammarLevel"));
}

}  // namespace
}  // namespace lumo::server
