/*
 * Tests the grammar checker four ways: listed mistakes, each with the span, type and repair
 * expected; look-alike correct sentences that must raise nothing; whole texts, checked for issue
 * order, non-overlap and applying every fix; and spelling repairs after the search budget runs
 * out. Two held-out corpora set limits on false alarms and recall. The HTTP route is tested for
 * its offsets, sign-in, input checks and character limit. Spans are in UTF-16 code units, and the
 * helpers convert the test's UTF-8 positions into these for comparison.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar/grammar.h"
#include "grammar/routes.h"
#include "support/test_server.h"

using namespace lumo::server;
using grammar::Issue;

namespace {

// All tests share one checker from the test support code, except the budget test at 743, which
// needs a fresh one.
const grammar::GrammarChecker& checker() { return *test::testGrammar(); }

// Formats issues for failure messages, with spans shown half-open as [start,end).
std::string describe(const std::vector<Issue>& issues) {
    std::ostringstream out;
    for (const auto& i : issues)
        out << "  [" << i.start << "," << i.end << ") " << i.type << " '" << i.wrong << "' -> '" << i.right << "'\n";
    return out.str();
}

// UTF-16 length of a UTF-8 prefix, counted the way a text field does.
int utf16Length(std::string_view s) {
    // Counts one unit per non-continuation byte and two for a four-byte lead byte, since those
    // characters take a surrogate pair. For example, an emoji is 4 bytes and 2 units, and a
    // two-byte accented letter is 1 unit.
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte
        n += (b >= 0xF0) ? 2 : 1;
    }
    return n;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first place where the text stands as a word of its own ("a" not inside "was").
std::size_t wholeWord(const std::string& text, const std::string& part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        // The match needs no letter just before it, unless it starts with a non-letter. The same
        // rule holds just after it. So " ," matches after a letter, and "a" skips the a inside
        // "waited".
        const bool left = at == 0 || !isLetter(text[at - 1]) || !isLetter(part.front());
        const bool right = at + part.size() >= text.size() || !isLetter(text[at + part.size()]) || !isLetter(part.back());
        if (left && right) return at;
    }
    return std::string::npos;
}

struct Mistake {
    const char* name;
    std::string text;
    std::string type;
    std::string wrong;  // found at its first place in the text, unless start says otherwise
    std::string right;
    // An explicit start is used for the offset cases, so their expected value is written down
    // rather than computed.
    int start = -1;     // given for the offset cases, so they do not rest on the helper above
};

// gtest prints the parameter through this, so a failure shows only the case name.
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

class GrammarMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(GrammarMistakes, IsFoundWithItsSpanAndRepair) {
    const Mistake& m = GetParam();
    const auto issues = checker().check(m.text);
    const auto at = wholeWord(m.text, m.wrong);
    ASSERT_NE(at, std::string::npos) << "bad row: the wrong text is not in the sentence";
    // With no explicit start, the span begins at the UTF-16 length of the text before the first
    // whole-word match. For "She go to school by bus." that gives "go" at 4 and end 6.
    const int start = m.start >= 0 ? m.start : utf16Length(std::string_view(m.text).substr(0, at));
    const int end = start + utf16Length(m.wrong);
    // The issue is found by its start alone and then checked field by field. Extra issues
    // elsewhere in the sentence do not fail the case.
    const auto it = std::find_if(issues.begin(), issues.end(), [&](const Issue& i) { return i.start == start; });
    ASSERT_NE(it, issues.end()) << m.text << "\nexpected " << m.type << " at " << start << "\ngot:\n"
                                << describe(issues);
    EXPECT_EQ(it->end, end) << describe(issues);
    EXPECT_EQ(it->type, m.type) << describe(issues);
    EXPECT_EQ(it->wrong, m.wrong);
    EXPECT_EQ(it->right, m.right);
    EXPECT_FALSE(it->label.empty());
    EXPECT_FALSE(it->why.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GrammarMistakes,
    ::testing::Values(
        Mistake{"spelling", "I like this song becuase it is happy.", "spelling", "becuase", "because"},
        Mistake{"spelling_in_hyphenated_word", "She is a well-knwon singer.", "spelling", "knwon", "known"},
        Mistake{"spelling_at_sentence_start_keeps_capital", "Becuase it rained, we stayed home.", "spelling",
                "Becuase", "Because"},
        Mistake{"an_before_vowel_sound", "I waited for a hour.", "grammar", "a", "an"},
        Mistake{"a_before_yoo_sound", "She studies at an university in Hanoi.", "grammar", "an", "a"},
        Mistake{"an_before_acronym_read_as_letters", "He wants to get a MBA next year.", "grammar", "a", "an"},
        Mistake{"a_unicorn", "My sister drew an unicorn.", "grammar", "an", "a"},
        Mistake{"an_eight", "It was a 8-hour flight.", "grammar", "a", "an"},
        Mistake{"she_go", "She go to school by bus.", "grammar", "go", "goes"},
        Mistake{"he_watch", "He watch TV every evening.", "grammar", "watch", "watches"},
        Mistake{"he_dont", "He don't like coffee.", "grammar", "don't", "doesn't"},
        Mistake{"she_have", "She have two brothers.", "grammar", "have", "has"},
        Mistake{"they_is", "They is my best friends.", "grammar", "is", "are"},
        Mistake{"i_likes", "I likes playing football.", "grammar", "likes", "like"},
        Mistake{"children_plays", "The children plays in the park.", "grammar", "plays", "play"},
        Mistake{"people_is", "People is friendly here.", "grammar", "is", "are"},
        Mistake{"there_is_plural", "There is many people in the room.", "grammar", "is", "are"},
        Mistake{"there_are_singular", "There are a cat under the table.", "grammar", "are", "is"},
        Mistake{"teached", "My mother teached me to cook.", "grammar", "teached", "taught"},
        Mistake{"goed", "We goed to the beach.", "grammar", "goed", "went"},
        Mistake{"has_writed", "She has writed three letters.", "grammar", "writed", "written"},
        Mistake{"childs", "They have three childs.", "grammar", "childs", "children"},
        Mistake{"gooder", "This phone is gooder than that one.", "grammar", "gooder", "better"},
        Mistake{"informations", "I need some informations about the course.", "grammar", "informations",
                "information"},
        Mistake{"many_advices", "He gave me many advices.", "grammar", "many advices", "a lot of advice"},
        Mistake{"an_advice", "Can you give me an advice?", "grammar", "an advice", "a piece of advice"},
        Mistake{"am_agree", "I am agree with you.", "grammar", "am agree", "agree"},
        Mistake{"im_agree", "I'm agree with your idea.", "grammar", "I'm agree", "I agree"},
        Mistake{"yesterday_go", "Yesterday I go to the market.", "grammar", "go", "went"},
        Mistake{"last_week_visit", "Last week we visit our grandparents.", "grammar", "visit", "visited"},
        Mistake{"ago_is", "Two years ago she is a student.", "grammar", "is", "was"},
        Mistake{"their_is", "Their is a problem with my computer.", "grammar", "Their", "There"},
        Mistake{"there_house", "I like there house very much.", "grammar", "there", "their"},
        Mistake{"its_a", "Its a beautiful day.", "grammar", "Its", "It's"},
        Mistake{"it_s_own", "The cat has it's own bed.", "grammar", "it's", "its"},
        Mistake{"your_welcome", "Thank you! - Oh, your welcome.", "grammar", "your", "you're"},
        Mistake{"then_than", "My brother is taller then me.", "grammar", "then", "than"},
        Mistake{"and_than", "We ate dinner and than we watched a film.", "grammar", "than", "then"},
        Mistake{"repeated_word", "I went to the the library.", "grammar", "the the", "the"},
        Mistake{"lower_case_i", "My friend and i are students.", "capitalization", "i", "I"},
        Mistake{"lower_case_im", "Today i'm very tired.", "capitalization", "i'm", "I'm"},
        Mistake{"sentence_start", "The film was long. it was boring too.", "capitalization", "it", "It"},
        Mistake{"day_name", "We have English on monday.", "capitalization", "monday", "Monday"},
        Mistake{"language", "I love learning english words.", "capitalization", "english", "English"},
        Mistake{"city", "My uncle lives in hanoi.", "capitalization", "hanoi", "Hanoi"},
        Mistake{"space_before_comma", "I like apples , but not pears.", "punctuation", " ,", ","},
        Mistake{"no_space_after_comma", "I like apples,but not pears.", "punctuation", ",", ", "},
        Mistake{"no_space_after_full_stop", "I was tired.The bus was late.", "punctuation", ".", ". "},
        Mistake{"space_before_question_mark", "Do you like music ?", "punctuation", " ?", "?"},
        Mistake{"missing_full_stop", "My family lives in a small town", "style", "town", "town."},
        Mistake{"missing_question_mark", "Do you want to come with us", "style", "us", "us?"},
        // Offsets in UTF-16 code units: the emoji is two of them, and nothing before the error is
        // normalised (decomposed Vietnamese keeps its combining marks as characters of their own).
        Mistake{"emoji_before_error", "\xF0\x9F\x98\x80 She go to school.", "grammar", "go", "goes", 7},
        Mistake{"two_emoji_before_error", "Great \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD! I waited for a hour.", "grammar",
                "a", "an", 25},
        // "Hà Nội" typed decomposed: H a U+0300, N o U+0323 U+0302 i = 9 units, then " is ".
        Mistake{"decomposed_vietnamese_before_error", "Ha\xCC\x80 No\xCC\xA3\xCC\x82i is a old city.", "grammar",
                "a", "an", 13},
        // Precomposed it is 6 units: the same mistake sits 3 units earlier.
        Mistake{"precomposed_vietnamese_before_error", "H\xC3\xA0 N\xE1\xBB\x99i is a old city.", "grammar", "a",
                "an", 10}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

// Sentences a careful writer would leave alone: every rule above has a look-alike here.
class CorrectSentences : public ::testing::TestWithParam<const char*> {};

// Any issue at all fails the sentence, and the failure lists what was raised.
TEST_P(CorrectSentences, RaiseNoIssue) {
    const auto issues = checker().check(GetParam());
    EXPECT_TRUE(issues.empty()) << GetParam() << "\n" << describe(issues);
}

INSTANTIATE_TEST_SUITE_P(
    LookAlikes, CorrectSentences,
    ::testing::Values("I waited for an hour.", "She studies at a university.", "He has an MBA from a European school.",
                      "It is a one-way street.", "They gave us a useful map.", "Does she go to school by bus?",
                      "Let it go.", "I saw him there yesterday.", "I suggest that he go home early.",
                      "She can swim very well.", "The children play in the park.", "My friends and I like music.",
                      "There are many people in the room.", "There is a lot of rice.", "We learned a lot last year.",
                      "Yesterday I went to the market and bought some fish.", "I will visit you tomorrow.",
                      "Its color is bright red.", "It's raining again.", "You're welcome.",
                      "I was younger then.", "He is taller than me.", "I had had enough.", "He said that that was fine.",
                      "Minh and Lan went to Hanoi last summer.", "Nguyen is a common family name.",
                      "We ate ph\xE1\xBB\x9F and b\xC3\xA1nh m\xC3\xAC for breakfast.",
                      "My email is lan@example.com and my site is www.example.org.",
                      "The meeting starts at 10:30, not 11:00.", "I scored 8.5 in IELTS.",
                      "I am happy to help.", "She is like her mother.", "Vitamin A is good for your eyes.",
                      "\xF0\x9F\x98\x80 Have a nice day!", "My Summer Holiday"),
    [](const ::testing::TestParamInfo<const char*>& info) { return "sentence_" + std::to_string(info.index); });

TEST(GrammarChecker, DoneWhenTheNewUsersSentenceIsExplained) {
    const std::string text = "Yesterday i go to school and teached my brother a english lesson.";
    const auto issues = checker().check(text);
    struct Want {
        std::string wrong, right, type;
    };
    const std::vector<Want> want{{"i", "I", "capitalization"},
                                 {"go", "went", "grammar"},
                                 {"teached", "taught", "grammar"},
                                 {"a", "an", "grammar"},
                                 {"english", "English", "capitalization"}};
    // The issue count must match and the issues must come in text order, because they are compared
    // by position in the list.
    ASSERT_EQ(issues.size(), want.size()) << describe(issues);
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(issues[k].wrong, want[k].wrong);
        EXPECT_EQ(issues[k].right, want[k].right);
        EXPECT_EQ(issues[k].type, want[k].type);
        EXPECT_EQ(text.substr(static_cast<std::size_t>(issues[k].start), issues[k].wrong.size()), issues[k].wrong)
            << "an ASCII text: its UTF-16 offsets are its byte offsets";
        EXPECT_NE(issues[k].why.find_first_of("\xC3\xE1"), std::string::npos) << "a Vietnamese reason: " << issues[k].why;
    }
}

TEST(GrammarChecker, IssuesNeverOverlapAndApplyingAllFixesGivesCleanText) {
    // The client's "fix all" replaces from the last issue to the first with the offsets given.
    std::string text = "yesterday i goed to the the market , and buyed two apple .Then i go home";
    const auto issues = checker().check(text);
    ASSERT_FALSE(issues.empty());
    // Each issue must end at or before the next one starts. Otherwise the replacements below would
    // overwrite each other.
    for (std::size_t k = 1; k < issues.size(); ++k) EXPECT_LE(issues[k - 1].end, issues[k].start) << describe(issues);
    // The text is replaced from the last issue back to the first, so earlier offsets stay valid.
    // UTF-16 offsets equal byte offsets here because the text is ASCII.
    for (auto it = issues.rbegin(); it != issues.rend(); ++it)
        text.replace(static_cast<std::size_t>(it->start), static_cast<std::size_t>(it->end - it->start), it->right);
    // The expected text leaves "two apple" unchanged, so no plural repair is expected.
    EXPECT_EQ(text, "Yesterday I went to the market, and bought two apple. Then I went home.");
}

TEST(GrammarChecker, ManyMisspellingsStillGetRepairsOnceTheSearchBudgetIsSpent) {
    // A fresh checker: nothing cached, so past the first searches the single-slip repairs answer.
    const grammar::GrammarChecker fresh(*test::testDictionary());
    const std::vector<std::pair<std::string, std::string>> words{
        {"becuase", "because"}, {"freind", "friend"},   {"wonderfull", "wonderful"}, {"adress", "address"},
        {"tomorow", "tomorrow"}, {"goverment", "government"}, {"recieve", "receive"}, {"beautifull", "beautiful"},
        {"realy", "really"},    {"untill", "until"},    {"writting", "writing"},   {"happend", "happened"},
        {"beleive", "believe"}, {"studing", "studying"}, {"lisen", "listen"},      {"whith", "with"}};
    std::string text;
    // Each misspelling sits in its own short sentence, so no other rule should claim the word.
    for (const auto& [wrong, right] : words) text += "We said " + wrong + " twice. ";
    const auto issues = fresh.check(text);
    for (const auto& [wrong, right] : words) {
        const auto it = std::find_if(issues.begin(), issues.end(), [&](const Issue& i) { return i.wrong == wrong; });
        ASSERT_NE(it, issues.end()) << wrong << "\n" << describe(issues);
        EXPECT_EQ(it->type, "spelling");
        EXPECT_EQ(it->right, right) << wrong;
    }
}

TEST(GrammarChecker, EmptyAndBlankTextHaveNoIssues) {
    EXPECT_TRUE(checker().check("").empty());
    EXPECT_TRUE(checker().check("   \n\t ").empty());
}

TEST(GrammarChecker, BrokenUtf8DoesNotShiftOrCrash) {
    // A stray byte counts as one replacement character, as a decoder shows it.
    const std::string text = "\xFF She go home.";
    const auto issues = checker().check(text);
    const auto it = std::find_if(issues.begin(), issues.end(), [](const Issue& i) { return i.wrong == "go"; });
    ASSERT_NE(it, issues.end()) << describe(issues);
    EXPECT_EQ(it->start, 6);
}

// ---- held-out corpora --------------------------------------------------------------------

std::vector<std::string> lines(const std::string& file) {
    // EXPECT_TRUE on the stream records a missing file as a failure. The empty result then also
    // fails the size assertion in the caller.
    std::ifstream in(std::string(LUMO_SERVER_TEST_DATA) + "/grammar/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

TEST(GrammarCorpus, CorrectSentencesRaiseAlmostNothing) {
    const auto sentences = lines("correct.txt");
    ASSERT_GE(sentences.size(), 100u);
    int raised = 0;
    std::string report;
    for (const auto& s : sentences) {
        const auto issues = checker().check(s);
        raised += static_cast<int>(issues.size());
        if (!issues.empty()) report += s + "\n" + describe(issues);
    }
    // Across at least 100 correct sentences, at most two issues may be raised in total. The report
    // lists every sentence that raised one.
    EXPECT_LE(raised, 2) << report;
}

TEST(GrammarCorpus, LearnerMistakesAreFound) {
    const auto rows = lines("learner.tsv");
    ASSERT_GE(rows.size(), 100u);
    int found = 0;
    std::string missed;
    for (const auto& row : rows) {
        // Each row is the sentence, the issue type and the wrong text, separated by tabs. A row
        // counts as found only if some issue has that exact type and wrong text. The span is not
        // compared.
        const auto tab1 = row.find('\t'), tab2 = row.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << "bad row: " << row;
        const std::string sentence = row.substr(0, tab1), type = row.substr(tab1 + 1, tab2 - tab1 - 1),
                          wrong = row.substr(tab2 + 1);
        // A row whose wrong text is not in its sentence stops the test as a fault in the data.
        ASSERT_NE(sentence.find(wrong), std::string::npos) << "bad row: " << row;
        const auto issues = checker().check(sentence);
        const bool hit = std::any_of(issues.begin(), issues.end(),
                                     [&](const Issue& i) { return i.type == type && i.wrong == wrong; });
        found += hit;
        if (!hit) missed += row + "\n" + describe(issues);
    }
    // The recall is the fraction of rows found, and it must reach at least 0.90.
    const double recall = static_cast<double>(found) / static_cast<double>(rows.size());
    // Measured at 0.96 (121 of 126); the margin leaves room for a rule made stricter, not for a lost one.
    EXPECT_GE(recall, 0.90) << found << " of " << rows.size() << " found; missed:\n" << missed;
}

// ---- the route -----------------------------------------------------------------------------

class GrammarRouteTest : public test::ServerTest {};

TEST_F(GrammarRouteTest, AnswersIssuesInEditorOffsets) {
    const auto token = registerUser("lan@example.com");
    const std::string text = "\xF0\x9F\x98\x8A She go to school.";
    const auto r = client().post("/v1/ai/grammar", {{"text", text}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto issues = r.json().at("issues");
    ASSERT_EQ(issues.size(), 1u) << r.body;
    // The emoji is 2 units and the space 1, and "She " adds 4. So "go" spans [7,9) in editor
    // offsets.
    EXPECT_EQ(issues[0].at("start"), 7);
    EXPECT_EQ(issues[0].at("end"), 9);
    EXPECT_EQ(issues[0].at("type"), "grammar");
    EXPECT_EQ(issues[0].at("label"), "Ngữ pháp");
    EXPECT_EQ(issues[0].at("wrong"), "go");
    EXPECT_EQ(issues[0].at("right"), "goes");
    EXPECT_FALSE(issues[0].at("why").get<std::string>().empty());
}

TEST_F(GrammarRouteTest, RefusesWhatItShouldNotCheck) {
    const auto token = registerUser("minh@example.com");
    EXPECT_EQ(client().post("/v1/ai/grammar", {{"text", "She go."}}).status, 401);
    // A text that is not a string, and a body with no text member, are both refused with 400.
    EXPECT_EQ(client().post("/v1/ai/grammar", {{"text", 42}}, token).status, 400);
    EXPECT_EQ(client().post("/v1/ai/grammar", test::Json::object(), token).status, 400);

    // The limit counts characters, not bytes: 10,000 Vietnamese letters of two bytes each pass.
    std::string atLimit;
    // kMaxTextCharacters copies of a two-byte letter pass, though they take twice as many bytes.
    // One more ASCII character gives 413 with "text_too_long".
    for (std::size_t k = 0; k < grammar::kMaxTextCharacters; ++k) atLimit += "\xC3\xA0";
    EXPECT_EQ(client().post("/v1/ai/grammar", {{"text", atLimit}}, token).status, 200);
    const auto tooLong = client().post("/v1/ai/grammar", {{"text", atLimit + "a"}}, token);
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_EQ(tooLong.json().value("error", ""), "text_too_long");

    // Empty text is accepted with 200 and an empty issues array, not refused.
    const auto empty = client().post("/v1/ai/grammar", {{"text", ""}}, token);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.json().at("issues"), test::Json::array());
}

}  // namespace
