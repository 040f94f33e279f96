// The wordbook through a real socket: saving, dedupe, listing, deleting, ownership.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo::server {
namespace {

using nlohmann::json;

// Fixture over the shared test server. save posts a word and checks the status (201 for new, 200
// for a dedupe), and items fetches the list and returns only its items array.
class VocabTest : public test::ServerTest {
protected:
    // The parsed body is returned even when the status differs, so a failing case reports both the
    // status and the body.
    json save(const std::string& token, json body, int expectStatus = 201) {
        auto r = client().post("/v1/vocab", body, token);
        EXPECT_EQ(r.status, expectStatus) << r.body;
        return r.json();
    }
    // query is appended verbatim, e.g. "?limit=2".
    json items(const std::string& token, const std::string& query = "") {
        auto r = client().get("/v1/vocab" + query, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["items"];
    }
};

TEST_F(VocabTest, savedWordComesBackWithEveryFieldTheClientReads) {
    const auto alice = registerUser("alice@example.com");
    // examples travels as a JSON-encoded string rather than a nested array, so the check below
    // parses both sides before comparing.
    const auto examples = json::array({{{"en", "The cat sleeps."}, {"vi", "Con mèo ngủ."}}}).dump();
    // Spaces around the term are trimmed before storing: "  cat " is saved as "cat".
    const json saved = save(alice, {{"term", "  cat "},
                                    {"meaningVi", "con mèo"},
                                    {"ipa", "/kæt/"},
                                    {"sourceType", "clipboard"},
                                    {"sourceSentence", "The cat sat on the mat."},
                                    {"examples", examples}});
    ASSERT_TRUE(saved["id"].is_string());
    EXPECT_EQ(saved["term"], "cat");
    EXPECT_EQ(saved["meaningVi"], "con mèo");
    EXPECT_EQ(saved["ipa"], "/kæt/");
    EXPECT_EQ(saved["sourceType"], "clipboard");
    EXPECT_EQ(saved["sourceSentence"], "The cat sat on the mat.");
    EXPECT_EQ(json::parse(saved["examples"].get<std::string>()), json::parse(examples));
    // createdAt comes from the fixture's controllable clock, so it can be compared exactly.
    EXPECT_EQ(saved["createdAt"], clock().now());
    EXPECT_EQ(saved["deduped"], false);

    const json list = items(alice);
    ASSERT_EQ(list.size(), 1u);
    // A list item equals the save response minus deduped, which only the save reply carries.
    json expected = saved;
    expected.erase("deduped");
    EXPECT_EQ(list[0], expected);
}

TEST_F(VocabTest, deeplyNestedExamplesAreRefusedAndTheServerLivesOn) {
    const auto alice = registerUser("alice@example.com");
    // 100000 levels of brackets are sent twice: once as raw JSON and once as a JSON string holding
    // it, since examples is also parsed from a string. Both must answer 400.
    const int depth = 100'000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    json quoted = nested;  // the same bomb as the text of the examples
    for (const std::string& examples : {nested, quoted.dump()}) {
        const std::string body = R"({"term":"bomb","examples":)" + examples + "}";
        const auto r = client().request("POST", "/v1/vocab", body, alice);
        EXPECT_EQ(r.status, 400) << r.body.substr(0, 80);
    }
    // The server must still answer afterwards and accept a normal save.
    EXPECT_EQ(client().get("/v1/health").status, 200);
    save(alice, {{"term", "cat"}, {"examples", json::array({{{"en", "A cat."}, {"vi", "Một con mèo."}}})}});
    EXPECT_EQ(items(alice).size(), 1u);
}

TEST_F(VocabTest, absentOrBlankOptionalFieldsAreLeftOut) {
    const auto alice = registerUser("alice@example.com");
    // Empty or whitespace-only optional strings count as absent and are left out of the reply.
    const json saved = save(alice, {{"term", "dog"}, {"ipa", ""}, {"meaningVi", "  "}, {"sourceType", "manual"}});
    for (const char* key : {"ipa", "meaningVi", "sourceSentence", "examples"})
        EXPECT_FALSE(saved.contains(key)) << key;
    // The client may leave the source out; a word typed in is the natural default.
    EXPECT_EQ(save(alice, {{"term", "bird"}})["sourceType"], "manual");
}

TEST_F(VocabTest, sameTermTrimmedAndInAnyCaseIsDeduped) {
    const auto alice = registerUser("alice@example.com");
    const json first = save(alice, {{"term", "Look up"}, {"meaningVi", "tra cứu"}, {"sourceType", "manual"}});
    // Duplicates after trimming and case folding return 200 with the first word's id and fields,
    // and the new meaning and source are discarded.
    for (const char* again : {"look up", "  LOOK UP\t", "Look up"}) {
        const json second = save(alice, {{"term", again}, {"meaningVi", "khác"}, {"sourceType", "ocr"}}, 200);
        EXPECT_EQ(second["deduped"], true) << again;
        EXPECT_EQ(second["id"], first["id"]);
        EXPECT_EQ(second["meaningVi"], "tra cứu") << "a dedupe stores nothing new";
        EXPECT_EQ(second["sourceType"], "manual");
    }
    // CAFÉ and café also dedupe, so case folding covers non-ASCII letters. "look" differs from
    // "look up", which leaves three words.
    EXPECT_EQ(save(alice, {{"term", "CAFÉ"}})["deduped"], false);
    EXPECT_EQ(save(alice, {{"term", "café"}}, 200)["deduped"], true);
    EXPECT_EQ(save(alice, {{"term", "look"}})["deduped"], false);
    EXPECT_EQ(items(alice).size(), 3u);
}

TEST_F(VocabTest, malformedSavesAreRejected) {
    const auto alice = registerUser("alice@example.com");
    // Each body maps to its error code: empty, blank or 201-character terms give invalid_term. A
    // missing term or wrong JSON types give bad_request. An unknown source gives
    // invalid_source_type. Examples that are not an array of objects with string fields give
    // invalid_examples. A 4001-character meaning gives too_long.
    const std::pair<json, const char*> cases[] = {
        {{{"term", ""}}, "invalid_term"},
        {{{"term", "   "}}, "invalid_term"},
        {{{"term", std::string(201, 'a')}}, "invalid_term"},
        {{{"meaningVi", "x"}}, "bad_request"},
        {{{"term", 5}}, "bad_request"},
        {{{"term", "cat"}, {"ipa", 3}}, "bad_request"},
        {{{"term", "cat"}, {"sourceType", "web"}}, "invalid_source_type"},
        {{{"term", "cat"}, {"examples", "not json"}}, "invalid_examples"},
        {{{"term", "cat"}, {"examples", "{\"en\":\"a\"}"}}, "invalid_examples"},
        {{{"term", "cat"}, {"examples", "[1]"}}, "invalid_examples"},
        {{{"term", "cat"}, {"examples", "[{\"en\":5}]"}}, "invalid_examples"},
        {{{"term", "cat"}, {"meaningVi", std::string(4001, 'x')}}, "too_long"},
    };
    for (const auto& [body, code] : cases) {
        auto r = client().post("/v1/vocab", body, alice);
        EXPECT_EQ(r.status, 400) << body.dump();
        EXPECT_EQ(r.json()["error"], code) << body.dump();
    }
    // No rejected save may leave a stored word behind.
    EXPECT_EQ(items(alice).size(), 0u);
}

TEST_F(VocabTest, listIsNewestFirstAndLimited) {
    const auto alice = registerUser("alice@example.com");
    // Saves are one second apart so that newest-first order is well defined.
    for (int i = 0; i < 205; ++i) {
        save(alice, {{"term", "word" + std::to_string(i)}});
        clock().advance(std::chrono::seconds(1));
    }
    // limit=500 is capped at 200: of 205 words, word204 down to word5 come back.
    const json all = items(alice, "?limit=500");
    ASSERT_EQ(all.size(), 200u) << "at most 200";
    EXPECT_EQ(all[0]["term"], "word204");
    EXPECT_EQ(all[199]["term"], "word5");
    // With no limit the list holds 50 words, while zero, negative and non-numeric limits answer
    // 400.
    EXPECT_EQ(items(alice).size(), 50u) << "default";
    const json two = items(alice, "?limit=2");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1]["term"], "word203");
    for (const char* bad : {"?limit=0", "?limit=-3", "?limit=abc"})
        EXPECT_EQ(client().get(std::string("/v1/vocab") + bad, alice).status, 400) << bad;
}

TEST_F(VocabTest, theListGivesBackEveryCharacterAsSaved) {
    const auto alice = registerUser("alice@example.com");
    // A quote, an emoji, a newline, a tab, a backslash and a control character must all survive
    // the JSON round trip unchanged.
    const json saved = save(alice, {{"term", "say \"cheese\" \xf0\x9f\x98\x80"},
                                    {"meaningVi", "nói \"phô mai\"\nđể cười"},
                                    {"sourceSentence", "Tab\there, back\\slash, bell\x07."},
                                    {"ipa", ""}});
    json expected = saved;
    expected.erase("deduped");
    const auto r = client().get("/v1/vocab", alice);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["items"][0], expected);
    EXPECT_NE(r.header("content-type").find("application/json"), std::string::npos);
}

TEST_F(VocabTest, wordsBelongToTheirOwner) {
    const auto alice = registerUser("alice@example.com");
    const auto bob = registerUser("bob@example.com");
    // Both users can save "cat" separately, because dedupe is per owner.
    const json cat = save(alice, {{"term", "cat"}});
    EXPECT_EQ(items(bob).size(), 0u);
    EXPECT_EQ(save(bob, {{"term", "cat"}})["deduped"], false) << "dedupe is per user";

    const std::string path = "/v1/vocab/" + cat["id"].get<std::string>();
    // Another user's word answers 404 and stays in place.
    EXPECT_EQ(client().del(path, bob).status, 404);
    EXPECT_EQ(items(alice).size(), 1u);
    const auto deleted = client().del(path, alice);
    EXPECT_EQ(deleted.status, 204);
    EXPECT_TRUE(deleted.body.empty()) << "a 204 must carry no body, or a kept-alive connection breaks";
    EXPECT_EQ(items(alice).size(), 0u);
    EXPECT_EQ(items(bob).size(), 1u);
}

TEST_F(VocabTest, deletingUnknownOrMalformedIdsIsNotFound) {
    const auto alice = registerUser("alice@example.com");
    const json cat = save(alice, {{"term", "cat"}});
    const std::string path = "/v1/vocab/" + cat["id"].get<std::string>();
    EXPECT_EQ(client().del(path, alice).status, 204);
    EXPECT_EQ(client().del(path, alice).status, 404) << "already deleted";
    // Ids that do not exist and ids that are not numbers both answer 404.
    for (const char* id : {"999999", "abc", "1x", "-1"})
        EXPECT_EQ(client().del(std::string("/v1/vocab/") + id, alice).status, 404) << id;
}

TEST_F(VocabTest, deletingAWordDeletesItsCardButKeepsTheReviewHistory) {
    const auto alice = registerUser("alice@example.com");
    const std::string id = save(alice, {{"term", "cat"}})["id"];
    // One review writes a log row for the card before the card is deleted.
    ASSERT_EQ(client().post("/v1/srs/" + id + "/review", {{"grade", "ok"}}, alice).status, 200);
    ASSERT_EQ(client().del("/v1/vocab/" + id, alice).status, 204);

    EXPECT_EQ(client().get("/v1/srs/due", alice).json()["cards"].size(), 0u);
    EXPECT_EQ(client().post("/v1/srs/" + id + "/review", {{"grade", "ok"}}, alice).status, 404);
    const json stats = client().get("/v1/srs/stats", alice).json();
    // The card is gone from the stats, but its review still counts for today.
    EXPECT_EQ(stats["totalCards"], 0);
    EXPECT_EQ(stats["reviewedToday"], 1) << "the review happened; the log keeps it";

    long long cards = -1, logs = -1;
    // Reads the tables directly: no card rows remain, and the log row survives with a null
    // card_id.
    db().read([&](soci::session& s) {
        s << "select count(*) from srs_cards", soci::into(cards);
        s << "select count(*) from srs_review_log where card_id is null", soci::into(logs);
    });
    EXPECT_EQ(cards, 0);
    EXPECT_EQ(logs, 1);

    // Saving the term again starts a fresh card.
    const json again = save(alice, {{"term", "cat"}});
    EXPECT_EQ(again["deduped"], false);
    EXPECT_EQ(client().get("/v1/srs/due", alice).json()["cards"].size(), 1u);
}

// Each route answers 401 without a token or with a malformed one.
TEST_F(VocabTest, everyRouteNeedsASignedInUser) {
    EXPECT_EQ(client().get("/v1/vocab").status, 401);
    EXPECT_EQ(client().post("/v1/vocab", {{"term", "cat"}}).status, 401);
    EXPECT_EQ(client().del("/v1/vocab/1").status, 401);
    EXPECT_EQ(client().get("/v1/vocab", std::string("not-a-token")).status, 401);
}

}  // namespace
}  // namespace lumo::server
