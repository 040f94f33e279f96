/*
 * Tests board pairing over HTTP through test::ServerTest. A board enrols at hello and gets an id
 * and a secret, then authenticates with a "Device id:secret" header to ask for a six-digit code. A
 * signed-in user binds the board with that code, and the mine and owner routes show the pairing
 * from each side. The fixture helpers wrap these routes, so each test reads as enrol, codeOf,
 * bind, then checks. Code expiry and rate-limit windows are driven by advancing the fixture's
 * clock. Limits come from a default-constructed devices::Limits, so the tests follow whatever
 * values it holds.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "devices/devices.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::HttpResponse;
using lumo::server::test::Json;
using namespace std::chrono_literals;

namespace {

struct Board {
    std::string id;
    std::string secret;
    // The header is the scheme word, the id, a colon and the secret.
    std::string header() const { return "Device " + id + ":" + secret; }
};

class DevicesTest : public test::ServerTest {
protected:
    // Enrolment answers 201 with the board's id and secret. The body may carry a name.
    Board enrol(const Json& body = Json::object()) {
        const auto r = client().post("/v1/xiaozhi/device/hello", body);
        EXPECT_EQ(r.status, 201) << r.body;
        return {r.json().at("deviceId"), r.json().at("deviceSecret")};
    }
    // POST requests send an empty JSON object and GET sends no body. Only the board's
    // Authorization header is added.
    HttpResponse asBoard(const Board& b, const std::string& method, const std::string& path) {
        return client().request(method, path, method == "POST" ? std::optional<std::string>("{}") : std::nullopt, {},
                                {{"Authorization", b.header()}});
    }
    std::string codeOf(const Board& b) {
        const auto r = asBoard(b, "POST", "/v1/xiaozhi/device/code");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().at("code");
    }
    HttpResponse bind(const std::string& code, const std::string& token) {
        return client().post("/v1/xiaozhi/device/bind", {{"code", code}}, token);
    }
    Json mine(const std::string& token) { return client().get("/v1/xiaozhi/device/mine", token).json(); }
    // A live code that is certainly not `code`.
    static std::string otherThan(const std::string& code) { return code == "000000" ? "000001" : "000000"; }
};

TEST_F(DevicesTest, aPairedBoardIsListedAndReadsOnlyItsOwnersNameAndReviewFigures) {
    const auto board = enrol({{"name", "  Loa phòng khách "}});
    const auto code = codeOf(board);
    EXPECT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    // Before pairing, the owner route reports bound false and nothing else.
    EXPECT_EQ(asBoard(board, "GET", "/v1/xiaozhi/device/owner").json(), Json({{"bound", false}}));

    const auto ana = registerUser("ana@example.com");
    ASSERT_EQ(client().put("/v1/class/profile/me", {{"fullName", "Nguyễn Thu An"}, {"phone", "0901234567"}}, ana).status,
              200);
    ASSERT_EQ(client().post("/v1/vocab", {{"term", "cat"}, {"sourceType", "manual"}}, ana).status, 201);

    const auto r = bind(code, ana);
    ASSERT_EQ(r.status, 200) << r.body;
    // The name is stored without its surrounding spaces.
    EXPECT_EQ(r.json().at("device"), Json({{"deviceId", board.id}, {"name", "Loa phòng khách"}}));
    EXPECT_EQ(mine(ana), Json({{"devices", {{{"deviceId", board.id}, {"name", "Loa phòng khách"}}}}}));

    // The phone number, e-mail and words stay private.
    EXPECT_EQ(asBoard(board, "GET", "/v1/xiaozhi/device/owner").json(),
              Json({{"bound", true}, {"fullName", "Nguyễn Thu An"}, {"dueToday", 1}, {"streak", 0}}));
}

TEST_F(DevicesTest, aBoardWithoutANameIsListedByItsIdAlone) {
    const auto board = enrol();
    const auto ana = registerUser("ana@example.com");
    ASSERT_EQ(bind(codeOf(board), ana).status, 200);
    EXPECT_EQ(mine(ana), Json({{"devices", {{{"deviceId", board.id}}}}}));
}

// A 41-character name is one character too long.
TEST_F(DevicesTest, enrolmentRefusesOverlongNamesAndFloodsFromOneAddress) {
    const auto tooLong = client().post("/v1/xiaozhi/device/hello", {{"name", std::string(41, 'x')}});
    EXPECT_EQ(tooLong.status, 400);
    EXPECT_EQ(tooLong.json(), Json({{"error", "invalid_name"}}));

    const devices::Limits limits;
    // The loop starts at 1: together with the refused overlong request, it brings the address to
    // maxEnrolmentsPerAddress attempts, so the next one gets 429.
    for (int i = 1; i < limits.maxEnrolmentsPerAddress; ++i) enrol();
    const auto flood = client().post("/v1/xiaozhi/device/hello", Json::object());
    EXPECT_EQ(flood.status, 429);
    // enrolWindow is in milliseconds. Going one past it lets the address enrol again.
    clock().advance(std::chrono::milliseconds(limits.enrolWindow + 1));
    enrol();
}

TEST_F(DevicesTest, theSecretIsStoredOnlyAsItsHashAndEveryBoardCallNeedsIt) {
    const auto board = enrol();
    const auto stored = db().read([&](soci::session& s) {
        std::string v;
        s << "select secret_hash from devices where device_id = :d", soci::use(board.id), soci::into(v);
        return v;
    });
    EXPECT_FALSE(stored.empty());
    // The raw secret must not appear anywhere in the stored value.
    EXPECT_EQ(stored.find(board.secret), std::string::npos);

    const auto ana = registerUser("ana@example.com");
    const Board wrong{board.id, board.secret + "x"};
    // This id belongs to no enrolled board, although the secret is a real one.
    const Board stranger{"board-000000000000", board.secret};
    for (const auto* b : {&wrong, &stranger}) {
        EXPECT_EQ(asBoard(*b, "POST", "/v1/xiaozhi/device/code").status, 401);
        EXPECT_EQ(asBoard(*b, "GET", "/v1/xiaozhi/device/owner").status, 401);
    }
    // A user's session is not a board's credential, nor the other way round.
    EXPECT_EQ(client().post("/v1/xiaozhi/device/code", Json::object(), ana).status, 401);
    EXPECT_EQ(client().request("GET", "/v1/xiaozhi/device/mine", std::nullopt, {}, {{"Authorization", board.header()}})
                  .status,
              401);
}

TEST_F(DevicesTest, aCodeWorksOnceOnlyForTenMinutesAndOnlyWhileItIsTheBoardsLatest) {
    const auto ana = registerUser("ana@example.com");
    const auto bao = registerUser("bao@example.com");
    const auto board = enrol();

    const auto first = codeOf(board);
    ASSERT_EQ(bind(first, ana).status, 200);
    const auto reused = bind(first, bao);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json(), Json({{"error", "invalid_code"}}));

    ASSERT_EQ(client().post("/v1/xiaozhi/device/unbind", {{"deviceId", board.id}}, ana).status, 200);
    const auto replaced = codeOf(board);
    const auto latest = codeOf(board);
    // Codes may repeat by chance. The check only runs when the two codes differ.
    if (replaced != latest) EXPECT_EQ(bind(replaced, bao).status, 400);

    // The late code is issued here and expires after 10 more minutes. The fresh code below still
    // binds 1 ms before its 10 minutes are up.
    clock().advance(10min - 1ms);
    const auto late = codeOf(board);
    clock().advance(10min);
    EXPECT_EQ(bind(late, bao).status, 400);
    const auto fresh = codeOf(board);
    clock().advance(10min - 1ms);
    EXPECT_EQ(bind(fresh, bao).status, 200);
}

TEST_F(DevicesTest, malformedCodesAreRefusedAsInvalid) {
    const auto ana = registerUser("ana@example.com");
    const auto board = enrol();
    const auto code = codeOf(board);
    // Empty, short, long, split by a space, non-digit and newline-ended codes are all refused as
    // invalid_code.
    for (const std::string bad : {std::string(""), code.substr(0, 5), code + "0", code.substr(0, 3) + " " + code.substr(3),
                                  std::string("abcdef"), std::string("12345\n")}) {
        const auto r = bind(bad, ana);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.json(), Json({{"error", "invalid_code"}})) << bad;
    }
    // A number instead of a string is a malformed request, not a wrong code.
    EXPECT_EQ(client().post("/v1/xiaozhi/device/bind", {{"code", 123456}}, ana).json(), Json({{"error", "bad_request"}}));
    // An empty token means no signed-in user, so the answer is 401.
    EXPECT_EQ(bind(code, "").status, 401);
    // Surrounding white space is forgiven.
    EXPECT_EQ(bind(" " + code + " ", ana).status, 200);
}

TEST_F(DevicesTest, aBoardBoundToSomeoneElseIsRefusedAndKeepsItsCode) {
    const auto ana = registerUser("ana@example.com");
    const auto bao = registerUser("bao@example.com");
    const auto board = enrol();
    ASSERT_EQ(bind(codeOf(board), ana).status, 200);

    // A new code issued while the board is bound to ana.
    const auto code = codeOf(board);
    const auto r = bind(code, bao);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json(), Json({{"error", "device_taken"}}));
    EXPECT_EQ(mine(bao), Json({{"devices", Json::array()}}));
    // Its owner may pair it again with the same code.
    EXPECT_EQ(bind(code, ana).status, 200);
}

TEST_F(DevicesTest, guessingCodesIsLimitedPerUserAndPerAddress) {
    const devices::Limits limits;
    const auto board = enrol();
    const auto code = codeOf(board);
    const auto guesser = registerUser("guess@example.com");
    // otherThan makes every guess wrong, so each one counts as a failure.
    for (int i = 0; i < limits.maxFailuresPerUser; ++i) ASSERT_EQ(bind(otherThan(code), guesser).status, 400) << i;
    // Even the right code is refused now: otherwise the limit would only slow the search.
    const auto refused = bind(code, guesser);
    EXPECT_EQ(refused.status, 429);
    // window is in milliseconds and retry-after is in seconds, so 600000 would give "600".
    EXPECT_EQ(refused.header("retry-after"), std::to_string(limits.window / 1000));

    // Another account from the same address is not held up by one guesser...
    const auto ana = registerUser("ana@example.com");
    // ana's correct code is not a failure, and the guesser's per-user count does not block her.
    EXPECT_EQ(bind(code, ana).status, 200);

    // ...but many accounts guessing from one address are.
    int failures = limits.maxFailuresPerUser;
    // Fresh accounts each guess up to the per-user limit until the address total reaches its own
    // limit. The count starts at the guesser's failures. With 5 per user and 20 per address, the
    // guesser plus guess0 to guess2 make 20.
    for (int n = 0; failures < limits.maxFailuresPerAddress; ++n) {
        const auto token = registerUser("guess" + std::to_string(n) + "@example.com");
        for (int i = 0; i < limits.maxFailuresPerUser && failures < limits.maxFailuresPerAddress; ++i, ++failures)
            ASSERT_EQ(bind(otherThan(code), token).status, 400);
    }
    const auto other = enrol();
    const auto bao = registerUser("bao@example.com");
    // Now even a correct code from an account that never guessed is refused for this address.
    EXPECT_EQ(bind(codeOf(other), bao).status, 429);

    // The window passes: guesses are forgotten.
    clock().advance(std::chrono::milliseconds(limits.window + 1));
    EXPECT_EQ(bind(codeOf(other), bao).status, 200);
}

TEST_F(DevicesTest, onlyTheOwnerSeesAndUnbindsABoard) {
    const auto ana = registerUser("ana@example.com");
    const auto bao = registerUser("bao@example.com");
    const auto board = enrol({{"name", "Loa"}});
    ASSERT_EQ(bind(codeOf(board), ana).status, 200);

    EXPECT_EQ(mine(bao), Json({{"devices", Json::array()}}));
    // Another user's board and an unknown id both answer 404, so the answer does not reveal which
    // boards exist.
    for (const std::string id : {board.id, std::string("board-unknown")}) {
        const auto r = client().post("/v1/xiaozhi/device/unbind", {{"deviceId", id}}, bao);
        EXPECT_EQ(r.status, 404) << id;
    }
    EXPECT_EQ(mine(ana)["devices"].size(), 1u);

    ASSERT_EQ(client().post("/v1/xiaozhi/device/unbind", {{"deviceId", board.id}}, ana).status, 200);
    EXPECT_EQ(mine(ana), Json({{"devices", Json::array()}}));
    EXPECT_EQ(asBoard(board, "GET", "/v1/xiaozhi/device/owner").json(), Json({{"bound", false}}));
    // A second unbind of the same board finds nothing to remove.
    EXPECT_EQ(client().post("/v1/xiaozhi/device/unbind", {{"deviceId", board.id}}, ana).status, 404);
}

// The scheme word matches in any case and extra spaces are tolerated. Another scheme, or a missing
// id or secret, gives nullopt.
TEST(DeviceCredentials, readsOnlyTheDeviceScheme) {
    using devices::deviceCredentials;
    EXPECT_EQ(deviceCredentials("Device board-1:s3cret"), (std::pair<std::string, std::string>{"board-1", "s3cret"}));
    EXPECT_EQ(deviceCredentials("device  board-1:s3cret "), (std::pair<std::string, std::string>{"board-1", "s3cret"}));
    for (const char* bad : {"Bearer board-1:s3cret", "Device board-1", "Device :s3cret", "Device board-1:", "Device "})
        EXPECT_EQ(deviceCredentials(bad), std::nullopt) << bad;
}

}  // namespace
