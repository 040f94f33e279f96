#include <gtest/gtest.h>

#include <chrono>

#include "auth/service.h"
#include "auth/totp.h"
#include <soci/sqlite3/soci-sqlite3.h>
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;
using namespace std::chrono_literals;
using lumo::server::auth::AuthService;

namespace {

class AuthTest : public test::ServerTest {
protected:
    test::HttpResponse login(const std::string& email, const std::string& password,
                             const std::optional<std::string>& code = std::nullopt) {
        Json body{{"email", email}, {"password", password}};
        if (code) body["code"] = *code;
        return client().post("/v1/auth/login", body);
    }
    static std::string errorOf(const test::HttpResponse& r) { return r.json().value("error", ""); }

    // Turns on two-factor sign-in for an account and answers its secret.
    crypto::Bytes enableTwoFactor(const std::string& email) {
        return *crypto::fromBase32(app().auth().enableTwoFactor(email));
    }
    std::string codeAt(const crypto::Bytes& secret, long long stepOffset = 0) {
        return auth::totpCode(secret, auth::totpStep(clock().now()) + stepOffset);
    }
};

TEST_F(AuthTest, RegisterAnswersAWorkingToken) {
    const auto r = client().post("/v1/auth/register", {{"email", "ana@example.com"}, {"password", "secret1"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const auto token = r.json().at("accessToken").get<std::string>();
    EXPECT_EQ(token.size(), 43u);  // 256 bits, base64url
    EXPECT_EQ(client().get("/v1/settings", token).status, 200);
}

TEST_F(AuthTest, EmailIsComparedTrimmedAndCaseInsensitively) {
    registerUser("  Ana@Example.COM ", "secret1");
    const auto again = client().post("/v1/auth/register", {{"email", "ana@example.com"}, {"password", "other12"}});
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(errorOf(again), "email_taken");
    EXPECT_EQ(login("ANA@example.com  ", "secret1").status, 200);
}

TEST_F(AuthTest, RegisterRejectsBadAddressesAndShortPasswords) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "invalid_email"},           {"plain", "invalid_email"},      {"a@b", "invalid_email"},
        {"a b@example.com", "invalid_email"}, {"@example.com", "invalid_email"}, {"a@@example.com", "invalid_email"},
        {"a@example..com", "invalid_email"},
    };
    for (const auto& [email, code] : cases) {
        const auto r = client().post("/v1/auth/register", {{"email", email}, {"password", "secret1"}});
        EXPECT_EQ(r.status, 400) << email;
        EXPECT_EQ(errorOf(r), code) << email;
    }
    for (const char* password : {"", "12345", "ngắn1", "      ", "\t \t \t ", "\u3000\u3000\u3000\u3000\u3000\u3000",
                                 "p@example.com", " P@Example.COM"}) {
        const auto r = client().post("/v1/auth/register", {{"email", "p@example.com"}, {"password", password}});
        EXPECT_EQ(r.status, 400) << password;
        EXPECT_EQ(errorOf(r), "weak_password") << password;
    }
    // Six characters, some outside ASCII, are enough.
    EXPECT_EQ(client().post("/v1/auth/register", {{"email", "p@example.com"}, {"password", "mật_kh"}}).status, 200);
}

TEST_F(AuthTest, UnknownEmailAndWrongPasswordGetTheSameAnswer) {
    registerUser("ana@example.com", "secret1");
    const auto wrong = login("ana@example.com", "secret2");
    const auto unknown = login("nobody@example.com", "secret1");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.body, unknown.body);
    EXPECT_EQ(errorOf(wrong), "invalid_credentials");
    // The password is taken exactly as typed.
    EXPECT_EQ(login("ana@example.com", "secret1 ").status, 401);
}

TEST_F(AuthTest, PasswordsAndTokensAreNotStoredInTheClear) {
    const auto token = registerUser("ana@example.com", "secret1");
    const auto [hash, tokens] = db().read([&](soci::session& s) {
        std::string h;
        int n = 0;
        s << "select password_hash from users", soci::into(h);
        s << "select count(*) from sessions where token_hash = :t", soci::use(token), soci::into(n);
        return std::make_pair(h, n);
    });
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(tokens, 0);
    EXPECT_EQ(db().read([&](soci::session& s) {
        int n = 0;
        const auto hashed = crypto::sha256Hex(token);
        s << "select count(*) from sessions where token_hash = :t", soci::use(hashed), soci::into(n);
        return n;
    }), 1);
}

TEST_F(AuthTest, EveryOtherEndpointNeedsAValidBearerToken) {
    const auto token = registerUser("ana@example.com");
    for (const std::string& header : std::vector<std::string>{"", "Bearer", "Bearer ", "Basic " + token, "Bearer nonsense",
                                                             "Bearer " + token + "x"}) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!header.empty()) headers.emplace_back("Authorization", header);
        const auto r = client().request("GET", "/v1/settings", std::nullopt, "", headers);
        EXPECT_EQ(r.status, 401) << header;
        EXPECT_EQ(errorOf(r), "unauthorized") << header;
    }
    const auto r = client().request("GET", "/v1/settings", std::nullopt, "", {{"Authorization", "bearer " + token}});
    EXPECT_EQ(r.status, 200);
}

TEST_F(AuthTest, TokenExpiresAfterThirtyDaysWithoutUse) {
    const auto token = registerUser("ana@example.com");
    clock().advance(29 * 24h);
    ASSERT_EQ(client().get("/v1/settings", token).status, 200);  // use restarts the idle period
    clock().advance(29 * 24h);
    ASSERT_EQ(client().get("/v1/settings", token).status, 200);
    clock().advance(30 * 24h + 1min);
    EXPECT_EQ(client().get("/v1/settings", token).status, 401);
    clock().set(clock().now() - 10LL * 24 * 3600 * 1000);  // a deleted session stays gone
    EXPECT_EQ(client().get("/v1/settings", token).status, 401);
}

TEST_F(AuthTest, LogoutEndsOnlyThatSession) {
    registerUser("ana@example.com", "secret1");
    const auto a = login("ana@example.com", "secret1").json().at("accessToken").get<std::string>();
    const auto b = login("ana@example.com", "secret1").json().at("accessToken").get<std::string>();
    EXPECT_EQ(client().post("/v1/auth/logout", Json::object(), a).status, 200);
    EXPECT_EQ(client().get("/v1/settings", a).status, 401);
    EXPECT_EQ(client().get("/v1/settings", b).status, 200);
}

TEST_F(AuthTest, TwoFactorAccountNeedsAValidCode) {
    registerUser("ana@example.com", "secret1");
    const auto secret = enableTwoFactor("ana@example.com");

    auto r = login("ana@example.com", "secret1");
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(errorOf(r), "2fa_required");
    r = login("ana@example.com", "secret1", "");
    EXPECT_EQ(errorOf(r), "2fa_required");

    const auto good = codeAt(secret);
    const auto bad = good == "000000" ? "111111" : "000000";
    for (const std::string wrong : {std::string(bad), std::string("12345"), std::string("abcdef"), codeAt(secret, 2),
                                    codeAt(secret, -2)}) {
        r = login("ana@example.com", "secret1", wrong);
        EXPECT_EQ(r.status, 401) << wrong;
        EXPECT_EQ(errorOf(r), "invalid_2fa") << wrong;
    }
    // A wrong password with a right code still reveals nothing about the code.
    EXPECT_EQ(errorOf(login("ana@example.com", "secret2", good)), "invalid_credentials");

    r = login("ana@example.com", "secret1", good);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(r.json().at("accessToken").get<std::string>().empty());
}

TEST_F(AuthTest, CodesFromTheNeighbouringStepsAreAccepted) {
    registerUser("ana@example.com", "secret1");
    const auto secret = enableTwoFactor("ana@example.com");
    EXPECT_EQ(login("ana@example.com", "secret1", codeAt(secret, -1)).status, 200);
    clock().advance(90s);
    EXPECT_EQ(login("ana@example.com", "secret1", codeAt(secret, +1)).status, 200);
}

TEST_F(AuthTest, UsedCodeCannotBeReplayed) {
    registerUser("ana@example.com", "secret1");
    const auto secret = enableTwoFactor("ana@example.com");
    const auto code = codeAt(secret);
    ASSERT_EQ(login("ana@example.com", "secret1", code).status, 200);
    auto r = login("ana@example.com", "secret1", code);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(errorOf(r), "invalid_2fa");
    // Nor an older code still inside the window.
    EXPECT_EQ(errorOf(login("ana@example.com", "secret1", codeAt(secret, -1))), "invalid_2fa");
    clock().advance(30s);
    EXPECT_EQ(login("ana@example.com", "secret1", codeAt(secret)).status, 200);
}

// Signs in straight through the service, from any address: "ok" or the error code.
std::string attempt(AuthService& auth, const std::string& email, const std::string& password,
                    const std::string& address, std::string* retryAfter = nullptr) {
    try {
        auth.login(email, password, std::nullopt, address);
        return "ok";
    } catch (const http::HttpError& e) {
        if (retryAfter)
            for (const auto& [k, v] : e.headers())
                if (k == "Retry-After") *retryAfter = v;
        return e.code();
    }
}

TEST_F(AuthTest, FailedSignInsFromOneAddressWaitLongerEachTime) {
    registerUser("ana@example.com", "secret1");
    auto& auth = app().auth();
    const std::string guesser = "203.0.113.9";
    const int free = app().config().rateLimit.freePerPair;
    for (int i = 0; i < free; ++i)
        ASSERT_EQ(attempt(auth, "Ana@example.com", "wrong-password", guesser), "invalid_credentials") << i;
    std::string retry;
    EXPECT_EQ(attempt(auth, "ana@example.com", "wrong-password", guesser, &retry), "rate_limited");
    EXPECT_EQ(retry, "1");
    // Even the right password waits: otherwise the delay would not slow a guesser.
    EXPECT_EQ(attempt(auth, "ana@example.com", "secret1", guesser), "rate_limited");
    const std::pair<std::chrono::seconds, const char*> waits[] = {{1s, "2"}, {2s, "4"}, {4s, "8"}};
    for (const auto& [wait, next] : waits) {
        clock().advance(wait - 500ms);
        EXPECT_EQ(attempt(auth, "ana@example.com", "wrong-password", guesser), "rate_limited") << wait.count();
        clock().advance(500ms);
        EXPECT_EQ(attempt(auth, "ana@example.com", "wrong-password", guesser), "invalid_credentials") << wait.count();
        EXPECT_EQ(attempt(auth, "ana@example.com", "wrong-password", guesser, &retry), "rate_limited");
        EXPECT_EQ(retry, next);
    }
    // After the wait the right password signs in, and the pair starts afresh.
    clock().advance(8s);
    EXPECT_EQ(attempt(auth, "ana@example.com", "secret1", guesser), "ok");
    EXPECT_EQ(attempt(auth, "ana@example.com", "wrong-password", guesser), "invalid_credentials");
}

TEST(RateLimit, DelayDoublesUpToItsCap) {
    const auth::RateLimit limit;
    EXPECT_EQ(limit.delayAfter(limit.freePerPair - 1), 0);
    EXPECT_EQ(limit.delayAfter(limit.freePerPair), limit.firstDelay);
    EXPECT_EQ(limit.delayAfter(limit.freePerPair + 3), 8 * limit.firstDelay);
    EXPECT_EQ(limit.delayAfter(limit.freePerPair + 40), limit.maxDelay);
}

TEST_F(AuthTest, GuessesFromElsewhereDoNotKeepTheOwnerOut) {
    registerUser("ana@example.com", "secret1");  // from 127.0.0.1, now known for this account
    auto& auth = app().auth();
    for (int a = 0; a < 40; ++a)
        for (int i = 0; i < 5; ++i)
            attempt(auth, "ana@example.com", "guess" + std::to_string(i), "198.51.100." + std::to_string(a));
    // The owner, where she signed in before: let in at once.
    EXPECT_EQ(login("ana@example.com", "secret1").status, 200);
    EXPECT_EQ(attempt(auth, "ana@example.com", "secret1", "127.0.0.1"), "ok");
    // A new address waits out the attack on the account; then it is let in too.
    EXPECT_EQ(attempt(auth, "ana@example.com", "secret1", "192.0.2.50"), "rate_limited");
    clock().advance(15min + 1s);
    EXPECT_EQ(attempt(auth, "ana@example.com", "secret1", "192.0.2.50"), "ok");
}

TEST_F(AuthTest, ClassroomBehindOneAddressKeepsSigningInWhileSomeoneThereGuesses) {
    auto& auth = app().auth();
    const std::string school = "198.51.100.7";
    for (int i = 0; i < 30; ++i) {
        const auto email = "student" + std::to_string(i) + "@example.com";
        auth.createUser(email, "lop-hoc-" + std::to_string(i), false);
        ASSERT_EQ(attempt(auth, email, "lop-hoc-" + std::to_string(i), school), "ok");
    }
    auth.createUser("newcomer@example.com", "newcomer1", false);
    // One machine in the room tries many accounts, a few guesses each.
    for (int i = 0; i < 150; ++i) attempt(auth, "victim" + std::to_string(i % 50) + "@example.com", "x12345", school);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(attempt(auth, "student" + std::to_string(i) + "@example.com", "lop-hoc-" + std::to_string(i), school),
                  "ok")
            << i;
    // Someone never seen here waits until the guessing stops.
    EXPECT_EQ(attempt(auth, "newcomer@example.com", "newcomer1", school), "rate_limited");
    EXPECT_EQ(attempt(auth, "newcomer@example.com", "newcomer1", "192.0.2.1"), "ok");
}

TEST_F(AuthTest, WrongTwoFactorCodesCountAsFailures) {
    registerUser("ana@example.com", "secret1");
    const auto secret = enableTwoFactor("ana@example.com");
    const auto bad = codeAt(secret) == "000000" ? "111111" : "000000";
    for (int i = 0; i < 10; ++i) login("ana@example.com", "secret1", bad);
    EXPECT_EQ(errorOf(login("ana@example.com", "secret1", codeAt(secret))), "rate_limited");
}

class AddressLimitTest : public AuthTest {
protected:
    void configure(AppConfig& config) override {
        config.rateLimit.maxPerAddress = 5;
        config.rateLimit.maxSignupsPerAddress = 3;
    }
};

TEST_F(AddressLimitTest, ManyAccountsTriedFromOneAddressAreLimited) {
    app().auth().createUser("ana@example.com", "secret1", false);  // never signed in from here
    for (int i = 0; i < 5; ++i) login("guess" + std::to_string(i) + "@example.com", "x12345");
    EXPECT_EQ(errorOf(login("ana@example.com", "secret1")), "rate_limited");
    clock().advance(16min);
    EXPECT_EQ(login("ana@example.com", "secret1").status, 200);
}

TEST_F(AddressLimitTest, SignUpsFromOneAddressAreLimited) {
    for (int i = 0; i < 3; ++i) registerUser("new" + std::to_string(i) + "@example.com");
    const auto r = client().post("/v1/auth/register", {{"email", "new3@example.com"}, {"password", "secret1"}});
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(errorOf(r), "rate_limited");
    EXPECT_FALSE(r.header("retry-after").empty());
    EXPECT_FALSE(app().auth().findUser("new3@example.com"));
    // Another address is not affected, and the limit passes with time.
    EXPECT_NO_THROW(app().auth().registerUser("elsewhere@example.com", "secret1", "192.0.2.8"));
    clock().advance(61min);
    EXPECT_EQ(client().post("/v1/auth/register", {{"email", "new3@example.com"}, {"password", "secret1"}}).status, 200);
}

TEST_F(AuthTest, SessionOfADeletedAccountIsRefused) {
    const auto token = registerUser("gone@example.com");
    ASSERT_EQ(client().get("/v1/settings", token).status, 200);
    // Removed the way an operator's shell would: without the cascade to its sessions.
    if (test::usingPostgres()) {
        db().write([](soci::session& s) {
            s << "set local session_replication_role = replica";
            s << "delete from users where email = 'gone@example.com'";
        });
    } else {
        // A connection of its own has foreign keys off, as the sqlite3 shell does.
        soci::session raw(soci::sqlite3, db::DatabaseUrl::parse(app().config().databaseUrl).target);
        raw << "delete from users where email = 'gone@example.com'";
    }
    EXPECT_EQ(client().get("/v1/settings", token).status, 401);
}

TEST_F(AuthTest, EmailsAreComparedAfterUnicodeNormalisationAndCaseFolding) {
    // Decomposed "é" and capitals outside ASCII reach the same account as the composed, lower-case form.
    registerUser("JOSE\u0301@Example.com", "secret1");
    registerUser("ĐỨC@VÍ-DỤ.VN", "secret1");
    const std::pair<const char*, const char*> same[] = {
        {"jos\u00e9@example.com", "JOSE\u0301@Example.com"},
        {"đức@ví-dụ.vn", "ĐỨC@VÍ-DỤ.VN"},
    };
    for (const auto& [other, first] : same) {
        EXPECT_EQ(login(other, "secret1").status, 200) << other;
        const auto again = client().post("/v1/auth/register", {{"email", other}, {"password", "secret1"}});
        EXPECT_EQ(errorOf(again), "email_taken") << other;
        EXPECT_EQ(auth::normaliseEmail(other), auth::normaliseEmail(first));
    }
    EXPECT_FALSE(auth::normaliseEmail("ana\xff@example.com"));  // not UTF-8
}

TEST_F(AuthTest, AccountStoredUnderTheOlderEmailFormStillSignsIn) {
    // Older versions lower-cased only ASCII letters and stored the rest as typed: "ĐỨC@Example.com"
    // became "ĐỨc@example.com".
    const auth::PasswordHasher hasher(auth::HashLimits::fastest());
    app().auth().repository().insertUser("ĐỨc@example.com", hasher.hash("secret1"), false, clock().now());
    EXPECT_EQ(login("ĐỨC@Example.com", "secret1").status, 200);
    EXPECT_EQ(errorOf(client().post("/v1/auth/register", {{"email", "ĐỨC@example.com"}, {"password", "secret1"}})),
              "email_taken");
}

TEST(Totp, MatchesTheReferenceVectors) {
    // RFC 6238 appendix B (SHA-1 seed), last six digits.
    const std::string seed = "12345678901234567890";
    const crypto::Bytes secret(seed.begin(), seed.end());
    const std::pair<long long, const char*> vectors[] = {
        {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    for (const auto& [seconds, code] : vectors)
        EXPECT_EQ(auth::totpCode(secret, auth::totpStep(seconds * 1000)), code) << seconds;
}

TEST(Totp, Base32RoundTripsAndTheUriNamesTheAccount) {
    const auto secret = crypto::randomBytes(20);
    EXPECT_EQ(crypto::fromBase32(crypto::base32(secret)), secret);
    EXPECT_EQ(crypto::base32({'f', 'o', 'o', 'b', 'a', 'r'}), "MZXW6YTBOI");
    EXPECT_FALSE(crypto::fromBase32("not base32!"));
    EXPECT_EQ(auth::otpauthUri("Lumo", "ana@example.com", "MZXW6"),
              "otpauth://totp/Lumo:ana@example.com?secret=MZXW6&issuer=Lumo&algorithm=SHA1&digits=6&period=30");
}

}  // namespace
