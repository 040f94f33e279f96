#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/cli.h"
#include "dict/address_limiter.h"
#include "dict/dictionary.h"
#include "dict/ipa.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;

namespace {

const dict::Dictionary& dictionary() { return *test::testDictionary(); }

TEST(DictionaryTest, LookupLandsOnTheHeadwordOfInflectionsPhrasesAndCase) {
    struct Case {
        const char* query;
        const char* word;  // nullptr: nobody knows it
    };
    const Case cases[] = {
        {"resilient", "resilient"},
        {"  RESILIENT ", "resilient"},
        {"running", "run"},          // its own rarely used noun row must not hide the verb
        {"building", "building"},    // a word in its own right, not only a form of "build"
        {"ran", "run"},
        {"saw", "saw"},              // a verb of its own, not only a form of "see"
        {"geese", "goose"},
        {"better", "better"},        // our own headword wins over its base form "good"
        {"worst", "bad"},            // the lexicon lacks "worst", WordNet hardly knows it: the base
        {"interesting", "interesting"},  // WordNet knows it well: not sent to "interest"
        {"taught", "teach"},
        {"look up", "look up"},
        {"Looked  up", "look up"},
        {"Ice Cream", "ice cream"},
        {"ice creams", "ice cream"},
        {"tv", "TV"},                // the lexicon's spelling
        {"photosynthesis", "photosynthesis"},  // WordNet alone knows it
        {"qzxvq", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        const Json entry = dictionary().lookup(c.query, true);
        if (!c.word) {
            EXPECT_TRUE(entry.is_null()) << c.query << " -> " << entry.dump();
        } else {
            ASSERT_TRUE(entry.is_object()) << c.query;
            EXPECT_EQ(entry.at("word"), c.word) << c.query;
        }
    }
}

TEST(DictionaryTest, AHeadwordThatIsAlsoAnInflectionNamesItsBaseForm) {
    EXPECT_EQ(dictionary().lookup("better", true).at("baseForm"),
              Json({{"word", "good"}, {"pos", "adj"}, {"vi", "tốt; giỏi"}}));
    EXPECT_EQ(dictionary().lookup("ran", true).at("word"), "run");
    EXPECT_FALSE(dictionary().lookup("ran", true).contains("baseForm"));  // the entry is the base already
    EXPECT_FALSE(dictionary().lookup("resilient", true).contains("baseForm"));
}

TEST(DictionaryTest, SenseGroupsFollowTheLexiconsPosOrderWithVietnamesePerWordNetSense) {
    const Json run = dictionary().lookup("run", true);
    const auto& groups = run.at("senseGroups");
    ASSERT_GE(groups.size(), 6u);
    // The lexicon lists the verb first; WordNet's own order would start with the noun.
    EXPECT_EQ(groups[0].at("pos"), "động từ");
    EXPECT_EQ(groups[0].at("def"), "move fast by using one's feet, with one foot off the ground at any given time");
    EXPECT_EQ(groups[0].at("vi"), "chạy (bằng chân)");
    EXPECT_EQ(groups[0].at("ex").at(0), "Don't run--you'll be out of breath");
    EXPECT_EQ(groups[1].at("vi"), "bỏ chạy, chạy trốn");
    EXPECT_EQ(groups[2].at("vi"), "");  // sense 3 has no Vietnamese of its own
    EXPECT_EQ(groups[3].at("vi"), "điều hành, quản lý");
    std::map<std::string, int> perPos;
    std::vector<std::string> order;
    for (const auto& g : groups) {
        const auto pos = g.at("pos").get<std::string>();
        if (perPos[pos]++ == 0) order.push_back(pos);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"động từ", "danh từ"}));
    EXPECT_LE(perPos["động từ"], static_cast<int>(dict::Dictionary::kMaxGroupsPerPos));

    // Flat senses: every meaning of every pos, the example on the first.
    const auto& senses = run.at("senses");
    ASSERT_EQ(senses.size(), 5u);
    EXPECT_EQ(senses[0], Json({{"pos", "verb"}, {"vi", "chạy"},
                               {"example", {{"en", "She runs five kilometres every morning."},
                                            {"vi", "Sáng nào cô ấy cũng chạy năm cây số."}}}}));
    EXPECT_EQ(senses[3], Json({{"pos", "noun"}, {"vi", "cuộc chạy"}}));

    // "God" and "god" share WordNet's numbering; each row names its own senses, and the
    // lower-case lookup leaves out the name.
    const Json god = dictionary().lookup("god", true);
    EXPECT_EQ(god.at("word"), "god") << god.dump();
    ASSERT_GE(god.at("senseGroups").size(), 3u) << god.dump();
    EXPECT_EQ(god.at("senses").at(0).at("vi"), "thần, vị thần");
    EXPECT_EQ(god.at("senseGroups").at(0).at("vi"), "thần, vị thần");
    EXPECT_EQ(god.at("senseGroups").at(2).at("vi"), "tượng thần");
    const Json name = dictionary().lookup("God", true);
    EXPECT_EQ(name.at("word"), "God");
    EXPECT_EQ(name.at("senses").at(0).at("vi"), "Chúa, Thượng đế");
    EXPECT_EQ(name.at("senseGroups").at(0).at("vi"), "Chúa, Thượng đế");

    // "teach" is also Edward Teach the pirate in WordNet: a name is no sense of the verb.
    for (const auto& g : dictionary().lookup("teach", true).at("senseGroups"))
        EXPECT_EQ(g.at("pos"), "động từ") << g.dump();
}

TEST(DictionaryTest, SynonymsCarryTheirVietnameseOnlyWhenAskedAndKnown) {
    const Json rich = dictionary().lookup("resilient", true);
    const auto& elastic = rich.at("senseGroups").at(1);
    EXPECT_EQ(elastic.at("vi"), "đàn hồi, nảy lại");
    ASSERT_EQ(elastic.at("syn").size(), dict::Dictionary::kMaxSynonyms);
    EXPECT_EQ(elastic.at("syn")[0], Json({{"w", "bouncy"}, {"vi", ""}}));
    EXPECT_EQ(elastic.at("syn")[3], Json({{"w", "springy"}, {"vi", "đàn hồi"}}));
    // "live" is elastic only in a rare sense: its main meaning would mislead there.
    EXPECT_EQ(elastic.at("syn")[1], Json({{"w", "live"}, {"vi", ""}}));
    for (const auto& s : elastic.at("syn")) EXPECT_NE(s.at("w"), "resilient");

    const Json plain = dictionary().lookup("resilient", false);
    EXPECT_EQ(plain.at("senseGroups").at(1).at("vi"), "");
    EXPECT_EQ(plain.at("senseGroups").at(1).at("syn")[3].at("vi"), "");
    EXPECT_EQ(plain.at("senses"), rich.at("senses"));
}

TEST(IpaTest, StressMarkStandsBeforeTheStressedSyllable) {
    struct Case {
        const char* word;
        const char* ipa;
    };
    const Case cases[] = {
        {"water", "/ˈwɔtɚ/"},
        {"resilient", "/rɪˈzɪljənt/"},  // before "z", not before the vowel
        {"unicorn", "/ˈjunɪˌkɔrn/"},    // a consonant onset: "a unicorn"
        {"hour", "/ˈaʊɚ/"},             // a vowel onset: "an hour"
        {"extra", "/ˈɛkstrə/"},
        {"understand", "/ˌʌndɚˈstænd/"},
        {"run", "/rʌn/"},               // one syllable: no mark
        {"Look  up", "/lʊk ʌp/"},
        {"", ""},
        {"<script>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(dictionary().pronunciation().ipa(c.word), c.ipa) << c.word;

    // Words the CMU dictionary lacks go to espeak-ng, whose marks stand before the vowel.
    bool fromEspeak = false;
    const auto ipa = dictionary().pronunciation().wordIpa("kubernetes", &fromEspeak);
    EXPECT_TRUE(fromEspeak);
    EXPECT_EQ(ipa.rfind("ˈk", 0), 0u) << ipa;
    EXPECT_EQ(dict::phonesToIpa(dict::phonesFromEspeakIpa("ɹᵻzˈɪliənt")), "rɪˈzɪliənt");
}

TEST(IpaTest, SyllablesTakeTheLongestLegalOnset) {
    struct Case {
        const char* arpabet;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"EH1 K S T R AH0", {0, 2}},               // ek.strə
        {"R IH0 Z IH1 L Y AH0 N T", {0, 2, 5}},    // y before a schwa is no onset cluster
        {"K AA1 M P Y UW0 T", {0, 3}},             // "py" before u is
        {"AE1 T L AE2 S", {0, 2}},                 // "tl" is not English
    };
    for (const auto& c : cases) {
        const auto phones = dict::parseArpabet(c.arpabet);
        ASSERT_TRUE(phones) << c.arpabet;
        EXPECT_EQ(dict::syllableStarts(*phones), c.starts) << c.arpabet;
    }
    EXPECT_FALSE(dict::parseArpabet("K QQ1 T"));
}

class DictionaryRoutesTest : public test::ServerTest {};

TEST_F(DictionaryRoutesTest, LookupAnswersTheEntryWithIpaAndItsRecordingAddress) {
    const auto token = registerUser("ana@example.com");
    auto r = client().get("/v1/dictionary/lookup?word=Resilient&richVi=1", token);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json entry = r.json().at("entry");
    EXPECT_EQ(entry.at("word"), "resilient");
    EXPECT_EQ(entry.at("ipa"), "/rɪˈzɪljənt/");
    EXPECT_EQ(entry.at("audioUs"), "http://127.0.0.1:" + std::to_string(app().port()) + "/v1/audio/us/resilient.wav");
    EXPECT_EQ(entry.at("senses")[0].at("vi"), "kiên cường");
    EXPECT_EQ(entry.at("senseGroups")[0].at("vi"), "kiên cường, mau phục hồi sau khó khăn");

    r = client().get("/v1/dictionary/lookup?word=look+up", token);  // how the client encodes a phrase
    EXPECT_EQ(r.json().at("entry").at("word"), "look up");
    EXPECT_EQ(r.json().at("entry").at("audioUs").get<std::string>().substr(r.json()["entry"]["audioUs"].get<std::string>().rfind('/')),
              "/look%20up.wav");
    EXPECT_EQ(r.json().at("entry").at("senseGroups")[0].at("vi"), "");  // without richVi

    r = client().get("/v1/dictionary/lookup?word=qzxvq", token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), Json({{"entry", nullptr}}));

    EXPECT_EQ(client().get("/v1/dictionary/lookup?word=%20", token).status, 400);
    EXPECT_EQ(client().get("/v1/dictionary/lookup", token).status, 400);
    EXPECT_EQ(client().get("/v1/dictionary/lookup?word=run").status, 401);
}

TEST_F(DictionaryRoutesTest, RecordingIsRenderedOnceAndServedWithoutAToken) {
    const auto cached = test::testAudioDir() / "ice_cream.wav";
    std::filesystem::remove(cached);
    auto r = client().get("/v1/audio/us/Ice%20Cream.wav");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "audio/wav");
    ASSERT_GT(r.body.size(), 1000u);
    EXPECT_EQ(r.body.substr(0, 4), "RIFF");
    EXPECT_EQ(r.body.substr(8, 4), "WAVE");
    ASSERT_TRUE(std::filesystem::exists(cached));

    // A second request reads the cached file: changing it shows it is not rendered again.
    { std::ofstream(cached, std::ios::binary | std::ios::app) << "mark"; }
    r = client().get("/v1/audio/us/ice%20cream.wav");
    EXPECT_EQ(r.body.substr(r.body.size() - 4), "mark");
}

TEST_F(DictionaryRoutesTest, RecordingRefusesWhatCouldBecomeAPathOrAStrangersWord) {
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/v1/audio/us/..%2F..%2Fsecret.wav", 400},
        {"/v1/audio/us/%2Fetc%2Fpasswd.wav", 400},
        {"/v1/audio/us/run%00.wav", 400},
        {"/v1/audio/us/run%0A.wav", 400},
        {"/v1/audio/us/r%C3%BAn.wav", 400},
        {"/v1/audio/us/%20run.wav", 400},
        {"/v1/audio/us/---.wav", 400},
        {"/v1/audio/us/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.wav", 400},  // 65 letters
        {"/v1/audio/us/run.mp3", 404},
        {"/v1/audio/us/.wav", 404},
        {"/v1/audio/us/qzxvq.wav", 404},  // known to no dictionary: never rendered
    };
    for (const auto& c : cases) EXPECT_EQ(client().get(c.path).status, c.status) << c.path;
    EXPECT_FALSE(std::filesystem::exists(test::testAudioDir() / "qzxvq.wav"));
}

TEST_F(DictionaryRoutesTest, RecordingsAreRateLimitedPerAddress) {
    int status = 0;
    for (int i = 0; i < 400 && status != 429; ++i) status = client().get("/v1/audio/us/%2F.wav").status;
    EXPECT_EQ(status, 429);
    clock().advance(std::chrono::seconds(61));
    EXPECT_EQ(client().get("/v1/audio/us/%2F.wav").status, 400);
}

class PublicUrlTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override { config.publicUrl = "https://lumo.example.org/"; }
};

TEST_F(PublicUrlTest, RecordingAddressesStartWithTheConfiguredPublicUrl) {
    const auto r = client().get("/v1/dictionary/lookup?word=water", registerUser("ana@example.com"));
    EXPECT_EQ(r.json().at("entry").at("audioUs"), "https://lumo.example.org/v1/audio/us/water.wav");

    EXPECT_EQ(publicUrlFor("0.0.0.0:9000", 0), "http://127.0.0.1:9000");
    EXPECT_EQ(publicUrlFor("127.0.0.1:0", 43121), "http://127.0.0.1:43121");
    EXPECT_EQ(parseCommandLine({"--public-url", "https://a.example"}).config.publicUrl, "https://a.example");
    EXPECT_THROW(parseCommandLine({"--public-url", "a.example"}), std::invalid_argument);
}

TEST(AddressLimiterTest, CountsEachAddressInASlidingWindow) {
    dict::AddressLimiter limiter(2, 1000);
    EXPECT_TRUE(limiter.allow("a", 0));
    EXPECT_TRUE(limiter.allow("a", 500));
    EXPECT_FALSE(limiter.allow("a", 900));
    EXPECT_TRUE(limiter.allow("b", 900));   // another address has its own count
    EXPECT_TRUE(limiter.allow("a", 1001));  // the first event left the window
    EXPECT_FALSE(limiter.allow("a", 1200));
}

}  // namespace
