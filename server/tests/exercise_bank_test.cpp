// The exercise bank: every line checked at load, a bad one named by file and line; sets drawn
// for a learner through a real socket.
#include "support/test_server.h"

#include "content/exercise_bank.h"
#include "content/exercise_sets.h"
#include "dict/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace lumo::server {
namespace {

using nlohmann::json;
using content::BankError;
using content::ExerciseBank;
using content::lastSeen;
using content::markSeen;

// Builds one valid multiple-choice record. The id joins the skill, the lowercased level and n
// padded to three digits, so mcq("grammar", "A1", 7) gives "grammar-a1-007". That is the pattern
// the bank checks ("must be grammar-a1-NNN"). The default answer 1 is the index of "goes" among
// the four options.
json mcq(const std::string& skill, const std::string& level, int n, int answer = 1) {
    char id[64];
    std::string lv = level;
    // The cast to unsigned char comes first because std::tolower is undefined for negative char
    // values. Levels are written in upper case in records but appear lowercased inside ids.
    for (auto& c : lv) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The id is cut at 63 bytes by snprintf. The skills and levels used here stay far below that.
    std::snprintf(id, sizeof id, "%s-%s-%03d", skill.c_str(), lv.c_str(), n);
    json j = {{"id", id},         {"level", level},
              {"skill", skill},   {"type", "mcq"},
              {"prompt", "She ___ to school every day."},
              {"options", {"go", "goes", "going", "gone"}},
              {"answer", answer}, {"explanationVi", "Chủ ngữ \"She\" là ngôi thứ ba số ít nên động từ thêm -s."}};
    // Reading and listening records get a passage because the bank refuses them without one (see
    // the test at 131).
    if (skill == "reading" || skill == "listening") j["passage"] = "Tom works in a small café near the station.";
    return j;
}

// Builds a word-order record, always level A2 with id "order-a2-NNN". The given words become its
// options. It carries no "answer", since the bank refuses an order record that has one.
json order(int n, json words) {
    char id[32];
    std::snprintf(id, sizeof id, "order-a2-%03d", n);
    return {{"id", id},     {"level", "A2"},   {"skill", "order"},
            {"type", "order"}, {"prompt", "Tôi đã sống ở đây được hai năm."},
            {"options", std::move(words)}, {"explanationVi", "Hiện tại hoàn thành: have + quá khứ phân từ."}};
}

// Joins records as JSON Lines, one dump per line with a trailing newline. This is the form addText
// reads.
std::string lines(std::initializer_list<json> records) {
    std::string out;
    for (const auto& r : records) out += r.dump() + "\n";
    return out;
}

// The '#' line, the empty line and the whitespace-only last line are all skipped: three records
// give size 3. The file name passed with each text tells the bank which skill and level its
// records must have.
TEST(ExerciseBankLoad, goodLinesLoadAndCommentsAndBlankLinesAreSkipped) {
    ExerciseBank bank;
    bank.addText("# grammar, level A1\n\n" + lines({mcq("grammar", "A1", 1), mcq("grammar", "A1", 2, 3)}) + "   \n",
                 "grammar_a1.jsonl");
    bank.addText(lines({order(1, {"I", "have", "lived", "here", "for", "two", "years"})}), "order_a2.jsonl");
    ASSERT_EQ(bank.size(), 3u);
    const auto* e = bank.find("order-a2-001");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->skill, "order");
    // The seven words come through as the record's options array, unchanged.
    EXPECT_EQ(e->record["options"].size(), 7u);
    // The second grammar record was built with answer 3, which shows a non-default answer index is
    // kept as given.
    EXPECT_EQ(bank.find("grammar-a1-002")->record["answer"], 3);
}

// The record served to clients is rebuilt from a fixed set of members. An extra author member is
// dropped, and all nine listed keys must remain.
TEST(ExerciseBankLoad, onlyTheMembersAClientReadsAreServed) {
    ExerciseBank bank;
    json j = mcq("listening", "B2", 1);
    j["authorNote"] = "check with Lan";
    bank.addText(j.dump(), "listening_b2.jsonl");
    const json& r = bank.find("listening-b2-001")->record;
    EXPECT_FALSE(r.contains("authorNote"));
    for (const char* key : {"id", "level", "skill", "type", "passage", "prompt", "options", "answer", "explanationVi"})
        EXPECT_TRUE(r.contains(key)) << key;
}

// Each parameter is a case name, the record (or a JSON string holding raw text for the not-JSON
// case) and a phrase the error message must contain.
class ExerciseBankRefuses : public ::testing::TestWithParam<std::tuple<std::string, json, std::string>> {};

TEST_P(ExerciseBankRefuses, aBadLineStopsTheLoadNamingItsLine) {
    // The name is used only for naming the test, through the lambda at the end of the
    // instantiation.
    const auto& [name, record, reason] = GetParam();
    (void)name;
    ExerciseBank bank;
    // The file is picked from the record's own skill so that the record fails only for the reason
    // under test. Order records go in the order A2 file and everything else in the grammar A1
    // file. The is_object guard covers the string case, where value() is not usable.
    const std::string file = record.is_object() && record.value("skill", "") == "order" ? "order_a2.jsonl" : "grammar_a1.jsonl";
    // The good line uses number 7. The duplicateId case reuses mcq("grammar", "A1", 7), so its id
    // collides with this line.
    const std::string other = file == "order_a2.jsonl" ? order(7, {"I", "like", "tea"}).dump()
                                                        : mcq("grammar", "A1", 7).dump();
    // A string parameter is written raw so the malformed text reaches the parser as it is. Dumping
    // it would turn it into a valid JSON string.
    const std::string bad = record.is_string() ? record.get<std::string>() : record.dump();
    try {
        bank.addText("# header\n" + other + "\n" + bad + "\n", file);
        // Reached only if addText returned without throwing.
        FAIL() << "loaded: " << bad;
    } catch (const BankError& e) {
        EXPECT_NE(std::string(e.what()).find(file + ":3: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
}

// Returns a copy of the record with key set to value, or with key removed when value is null. For
// example, the noAnswer case passes nullptr to drop "answer".
json with(json j, const std::string& key, json value) {
    if (value.is_null())
        j.erase(key);
    else
        j[key] = std::move(value);
    return j;
}

// Each case changes one thing in an otherwise valid record. With four options the valid answers
// are 0 to 3, so 4 and -1 both fail as "not the index of an option". A vocab record in the grammar
// A1 file fails as misfiled. Thirteen words exceed the 12-word limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExerciseBankRefuses,
    ::testing::Values(
        std::make_tuple("answerPastTheOptions", with(mcq("grammar", "A1", 1), "answer", 4), "not the index of an option"),
        std::make_tuple("negativeAnswer", with(mcq("grammar", "A1", 1), "answer", -1), "not the index of an option"),
        std::make_tuple("answerAsText", with(mcq("grammar", "A1", 1), "answer", "1"), "\"answer\" must be a whole number"),
        std::make_tuple("noAnswer", with(mcq("grammar", "A1", 1), "answer", nullptr), "\"answer\" must be a whole number"),
        std::make_tuple("fiveOptions", with(mcq("grammar", "A1", 1), "options", {"a", "b", "c", "d", "e"}), "3 or 4 options"),
        std::make_tuple("repeatedOption", with(mcq("grammar", "A1", 1), "options", {"go", "go", "went"}), "listed twice"),
        std::make_tuple("emptyExplanation", with(mcq("grammar", "A1", 1), "explanationVi", " "), "\"explanationVi\" is empty"),
        std::make_tuple("duplicateId", mcq("grammar", "A1", 7), "used twice"),
        std::make_tuple("idOfAnotherLevel", with(mcq("grammar", "A1", 1), "id", "grammar-a2-001"), "must be grammar-a1-NNN"),
        std::make_tuple("unknownLevel", with(mcq("grammar", "A1", 1), "level", "D1"), "unknown level"),
        std::make_tuple("misfiledKind", mcq("vocab", "A1", 1), "in the file of grammar A1"),
        std::make_tuple("orderOfTwoWords", order(1, {"Come", "here"}), "3 to 12 words"),
        std::make_tuple("orderOfThirteenWords",
                        order(1, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"}), "3 to 12 words"),
        std::make_tuple("orderElementOfTwoWords", order(1, {"I", "have lived", "here"}), "more than one word"),
        std::make_tuple("orderWithFinalFullStop", order(1, {"I", "like", "tea."}), "final punctuation"),
        std::make_tuple("orderWithAnswer", with(order(1, {"I", "like", "tea"}), "answer", 0), "has no \"answer\""),
        std::make_tuple("notJson", json("{\"id\": \"grammar-a1-001\""), "not valid JSON")),
    [](const auto& info) { return std::get<0>(info.param); });

// The file name matches the skill and level B1, so the missing passage is the only fault left.
TEST(ExerciseBankLoad, aReadingOrListeningExerciseNeedsItsPassage) {
    for (const char* skill : {"reading", "listening"}) {
        json j = mcq(skill, "B1", 1);
        j.erase("passage");
        ExerciseBank bank;
        EXPECT_THROW(bank.addText(j.dump(), std::string(skill) + "_b1.jsonl"), BankError) << skill;
    }
}

// The authors' files, when they are in this tree.
TEST(ExerciseBankLoad, theBundledBankLoads) {
    // The bundled data folder is found two directories above the test data path, under
    // data/exercises. The test skips rather than fails when that folder is absent.
    const std::filesystem::path dir = std::filesystem::path(LUMO_SERVER_TEST_DATA).parent_path().parent_path() / "data" / "exercises";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no bundled bank in " << dir;
    // Any bad line in any file throws BankError out of loadFolder and fails this test.
    const auto bank = ExerciseBank::loadFolder(dir);
    EXPECT_GT(bank.size(), 0u);
}

// Sets through the real server, on SQLite or PostgreSQL.
class ExerciseSetTest : public test::ServerTest {
protected:
    // Gives the server a bank of 15 grammar A1, 3 vocab B1 and 1 listening B1 record, 19 in all.
    // The tests below count on these numbers. The answers i % 4 cycle 1, 2, 3, 0.
    void configure(AppConfig& config) override {
        auto bank = std::make_shared<ExerciseBank>();
        std::string grammar;
        for (int i = 1; i <= 15; ++i) grammar += mcq("grammar", "A1", i, i % 4).dump() + "\n";
        bank->addText(grammar, "grammar_a1.jsonl");
        std::string vocab;
        for (int i = 1; i <= 3; ++i) vocab += mcq("vocab", "B1", i).dump() + "\n";
        bank->addText(vocab, "vocab_b1.jsonl");
        json l = mcq("listening", "B1", 1);
        // The passage is replaced because the listening test checks this exact text, and the audio
        // is rendered from it.
        l["passage"] = "Good morning. The train to Hanoi will leave from platform two at nine fifteen.";
        bank->addText(l.dump(), "listening_b1.jsonl");
        config.exercises = bank;
    }

    // Asserts status 200 but still returns the "items" member, so a failure shows the body and the
    // test goes on.
    json items(const std::string& token, const std::string& query) {
        const auto r = client().get("/v1/content/exercises?" + query, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["items"];
    }
    // A set drops duplicates, so comparing its size with the list's size reveals repeated
    // exercises.
    static std::set<std::string> ids(const json& list) {
        std::set<std::string> out;
        for (const auto& e : list) out.insert(e["id"].get<std::string>());
        return out;
    }
};

// 10 of the 15 grammar A1 records are asked for, and all 10 ids must differ.
TEST_F(ExerciseSetTest, aSetHoldsOnlyTheAskedLevelAndKindAndNeverRepeats) {
    const auto alice = registerUser("alice@example.com");
    const json set = items(alice, "limit=10&level=A1&skill=grammar");
    ASSERT_EQ(set.size(), 10u);
    EXPECT_EQ(ids(set).size(), 10u);
    for (const auto& e : set) {
        EXPECT_EQ(e["level"], "A1");
        EXPECT_EQ(e["skill"], "grammar");
        EXPECT_TRUE(e["answer"].is_number_integer());
    }
    // Fewer than asked when the bank has fewer; every level and kind when both are empty.
    EXPECT_EQ(items(alice, "limit=10&level=B1&skill=vocab").size(), 3u);
    // With no level or skill filter, limit 50 returns the whole bank of 19.
    EXPECT_EQ(items(alice, "limit=50").size(), 19u);
    // Level B1 alone spans two skills: the three vocab records and the one listening record.
    EXPECT_EQ(ids(items(alice, "limit=10&level=B1")), (std::set<std::string>{"vocab-b1-001", "vocab-b1-002", "vocab-b1-003", "listening-b1-001"}));
}

TEST_F(ExerciseSetTest, theNextSetPrefersExercisesNotSeenLately) {
    const auto alice = registerUser("alice@example.com");
    const auto first = ids(items(alice, "limit=10&level=A1&skill=grammar"));
    // The clock moves a minute between requests so the times recorded for each set differ. Without
    // that, the sets could not be ordered by when they were seen.
    clock().advance(std::chrono::minutes(1));
    const auto second = ids(items(alice, "limit=10&level=A1&skill=grammar"));
    // The five never given come first; the rest are from the first set.
    std::set<std::string> unseen;
    // Rebuilds all 15 ids in the same format mcq uses, to find the five the first set left out.
    for (int i = 1; i <= 15; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "grammar-a1-%03d", i);
        if (!first.contains(id)) unseen.insert(id);
    }
    ASSERT_EQ(unseen.size(), 5u);
    for (const auto& id : unseen) EXPECT_TRUE(second.contains(id)) << id;
    // Third: the five of the first set that the second did not repeat are the oldest.
    clock().advance(std::chrono::minutes(1));
    // Of the first set, five were given again in the second. The other five now have the oldest
    // times, so a set of five must be exactly those.
    const auto third = ids(items(alice, "limit=5&level=A1&skill=grammar"));
    for (const auto& id : third) {
        EXPECT_TRUE(first.contains(id)) << id;
        EXPECT_FALSE(second.contains(id)) << id;
    }
    // Another learner's history is their own.
    const auto bob = registerUser("bob@example.com");
    // A second learner with no history gets all 15 grammar A1 records at once.
    EXPECT_EQ(items(bob, "limit=50&level=A1&skill=grammar").size(), 15u);
}

// One learner asking for sets at once (two windows, a retry): the record of what was given
// is written by each without one failing for the other.
TEST_F(ExerciseSetTest, setsGivenAtOnceToOneLearnerAreAllRecorded) {
    // registerUser returns a token, so the numeric user id is read straight from the users table.
    registerUser("alice@example.com");
    const UserId user = db().read([](soci::session& s) {
        long long id = 0;
        s << "select id from users where email = 'alice@example.com'", soci::into(id);
        return id;
    });
    std::vector<std::string> all;
    // Each of four threads records the same 30 ids 15 times, each time in its own shuffled order
    // with seen time 1000 + i. The writes therefore overlap on the same rows in differing orders.
    for (int i = 0; i < 30; ++i) all.push_back("ex-" + std::to_string(i));
    constexpr int kThreads = 4, kEach = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread's generator is seeded with its index, so the shuffles repeat from run to
            // run but differ between threads.
            std::mt19937 rng(t);
            for (int i = 0; i < kEach; ++i) {
                auto ids = all;
                std::shuffle(ids.begin(), ids.end(), rng);
                try {
                    db().write([&](soci::session& s) { markSeen(s, user, ids, 1000 + i); });
                } catch (const std::exception&) {
                    // Any exception from a write counts as a failure. The test expects none, so no
                    // write may fail when another write is running at the same time.
                    ++failures;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    const auto seen = db().read([&](soci::session& s) { return lastSeen(s, user); });
    // After all threads finish, the learner has exactly one entry per id: 30.
    EXPECT_EQ(seen.size(), all.size());
}

TEST_F(ExerciseSetTest, unknownLevelKindOrLimitIs400AndASetNeedsASignIn) {
    const auto alice = registerUser("alice@example.com");
    // Each query maps to the error code expected with status 400. The lowercase "b1" case shows
    // levels are matched case-sensitively. A non-numeric limit gets the general bad_request code
    // rather than invalid_limit.
    for (const auto& [query, code] : std::vector<std::pair<std::string, std::string>>{
             {"limit=10&level=D1", "invalid_level"},
             {"limit=10&level=b1", "invalid_level"},
             {"limit=10&skill=speaking", "invalid_skill"},
             {"limit=0", "invalid_limit"},
             {"limit=ten", "bad_request"}}) {
        const auto r = client().get("/v1/content/exercises?" + query, alice);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_EQ(r.json()["error"], code) << query;
    }
    // The same request without a token is refused with 401.
    EXPECT_EQ(client().get("/v1/content/exercises?limit=10").status, 401);
}

TEST_F(ExerciseSetTest, listeningComesWithARecordingOfItsTranscript) {
    const auto alice = registerUser("alice@example.com");
    const json set = items(alice, "limit=10&skill=listening");
    ASSERT_EQ(set.size(), 1u);
    // The audio address is built from the server's own address and port, the "listening" path and
    // the exercise id with ".wav".
    const std::string url = set[0]["audioUrl"];
    const std::string base = "http://127.0.0.1:" + std::to_string(app().port());
    ASSERT_EQ(url, base + "/v1/audio/listening/listening-b1-001.wav");
    EXPECT_EQ(set[0]["passage"], "Good morning. The train to Hanoi will leave from platform two at nine fifteen.");

    // Public (the media player sends no token); rendered once, then served from the file.
    const auto wav = client().get(url.substr(base.size()));
    ASSERT_EQ(wav.status, 200) << wav.body;
    EXPECT_EQ(wav.header("content-type"), "audio/wav");
    ASSERT_GT(wav.body.size(), 44u * 1000);  // several seconds of speech, not a click
    EXPECT_EQ(wav.body.substr(0, 4), "RIFF");
    // Exactly one file in the listening audio folder after the first fetch shows the rendering was
    // stored to disk. The second fetch must return the same bytes.
    std::size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(app().config().dataDir / "audio" / "listening")) {
        (void)f;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(client().get(url.substr(base.size())).body, wav.body);

    // Each path must get 404: an id that is not a listening exercise, an id not in the bank, an
    // encoded "../" in the name and a different extension.
    for (const char* path : {"/v1/audio/listening/grammar-a1-001.wav", "/v1/audio/listening/listening-b1-099.wav",
                             "/v1/audio/listening/..%2Fsecret.key.wav", "/v1/audio/listening/listening-b1-001.mp3"})
        EXPECT_EQ(client().get(path).status, 404) << path;
    // No audio address on other kinds.
    for (const auto& e : items(alice, "limit=10&skill=vocab")) EXPECT_FALSE(e.contains("audioUrl"));
}

// Two words are saved: one with a meaning and a source sentence, one with only a term.
TEST_F(ExerciseSetTest, aLearnersOwnWordsBecomeMeaningAndGapExercises) {
    const auto alice = registerUser("alice@example.com");
    auto saved = client().post("/v1/vocab",
                               {{"term", "resilient"},
                                {"meaningVi", "kiên cường"},
                                {"sourceType", "manual"},
                                {"sourceSentence", "Children are often more resilient than adults."}},
                               alice);
    ASSERT_EQ(saved.status, 201) << saved.body;
    const std::string rid = saved.json()["id"];
    saved = client().post("/v1/vocab", {{"term", "water"}, {"sourceType", "manual"}}, alice);
    ASSERT_EQ(saved.status, 201) << saved.body;
    const std::string wid = saved.json()["id"];

    std::map<std::string, json> mine;
    for (const auto& e : items(alice, "limit=50&skill=vocab"))
        if (e["id"].get<std::string>().starts_with("mine-")) mine[e["id"]] = e;
    ASSERT_TRUE(mine.contains("mine-" + rid + "-meaning"));
    ASSERT_TRUE(mine.contains("mine-" + rid + "-cloze"));
    ASSERT_TRUE(mine.contains("mine-" + wid + "-meaning"));

    const json& meaning = mine["mine-" + rid + "-meaning"];
    EXPECT_NE(meaning["prompt"].get<std::string>().find("\"resilient\""), std::string::npos);
    const json& options = meaning["options"];
    ASSERT_GE(options.size(), 3u);
    // The answer index must point at the meaning the learner saved.
    EXPECT_EQ(options[meaning["answer"].get<int>()], "kiên cường");
    // Distractors are the first meanings of other adjectives, and never one that shares a
    // meaning with the word ("springy" is "đàn hồi", also a sense of "resilient").
    std::set<std::string> adjectives;
    // Collects the first Vietnamese meaning of every dictionary adjective except the word itself
    // and "springy". Every option other than the correct one must be in this set.
    for (const auto& group : context().dictionary.lexicon().all())
        for (const auto& e : group)
            if (e.pos == "adj" && e.word != "resilient" && e.word != "springy" && !e.vi.empty())
                adjectives.insert(e.vi.front());
    // Checking for a common adjective's meaning shows the lexicon was loaded, so the set is not
    // empty.
    ASSERT_TRUE(adjectives.contains("tốt"));
    for (const auto& o : options)
        EXPECT_TRUE(o == "kiên cường" || adjectives.contains(o.get<std::string>())) << o;
    EXPECT_FALSE(meaning["explanationVi"].get<std::string>().empty());

    const json& cloze = mine["mine-" + rid + "-cloze"];
    // The gap prompt is the source sentence with the word replaced by "___".
    EXPECT_EQ(cloze["prompt"], "Children are often more ___ than adults.");
    EXPECT_EQ(cloze["options"][cloze["answer"].get<int>()], "resilient");
    for (const auto& e : {meaning, cloze}) {
        EXPECT_EQ(e["skill"], "vocab");
        EXPECT_EQ(e["type"], "mcq");
    }

    // A rare word sits at a higher level than a common one, and the level filter holds.
    const std::string rare = meaning["level"], common = mine["mine-" + wid + "-meaning"]["level"];
    // Levels compare as strings, and "A1" < "A2" < "B1" and so on follow level order. So the rare
    // word must sit at a strictly higher level.
    EXPECT_GT(rare, common);
    const auto atRare = ids(items(alice, "limit=50&level=" + rare));
    EXPECT_TRUE(atRare.contains("mine-" + rid + "-meaning"));
    EXPECT_FALSE(atRare.contains("mine-" + wid + "-meaning"));

    // At most half a set comes from the learner's words while the bank has more.
    int own = 0;
    // The vocab pool holds the 3 bank records and at least 3 of the learner's own. With limit 4,
    // exactly 2 may be the learner's: half the set.
    for (const auto& id : ids(items(alice, "limit=4&skill=vocab"))) own += id.starts_with("mine-");
    EXPECT_EQ(own, 2);

    // Other kinds and other learners get none of them.
    for (const auto& id : ids(items(alice, "limit=50&skill=grammar"))) EXPECT_FALSE(id.starts_with("mine-")) << id;
    const auto bob = registerUser("bob@example.com");
    // The second learner's unfiltered set holds none of the first learner's word exercises.
    for (const auto& id : ids(items(bob, "limit=50"))) EXPECT_FALSE(id.starts_with("mine-")) << id;
}

}  // namespace
}  // namespace lumo::server
