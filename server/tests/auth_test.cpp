#include <gtest/gtest.h>

#include <chrono>

#include "auth/service.h"
#include "auth/totp.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;
using namespace std::chrono_literals;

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
    for (const char* password : {"", "12345", "ngắn1"}) {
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

TEST_F(AuthTest, RepeatedFailuresAreRateLimitedPerAccount) {
    registerUser("ana@example.com", "secret1");
    for (int i = 0; i < 10; ++i) ASSERT_EQ(login("Ana@example.com", "wrong-password").status, 401) << i;
    auto r = login("ana@example.com", "secret1");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(errorOf(r), "rate_limited");
    // Other accounts from the same address still sign in.
    registerUser("bo@example.com", "secret1");
    EXPECT_EQ(login("bo@example.com", "secret1").status, 200);
    clock().advance(15min + 1s);
    EXPECT_EQ(login("ana@example.com", "secret1").status, 200);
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
    void configure(AppConfig& config) override { config.rateLimit.maxPerAddress = 5; }
};

TEST_F(AddressLimitTest, ManyAccountsTriedFromOneAddressAreLimited) {
    registerUser("ana@example.com", "secret1");
    for (int i = 0; i < 5; ++i) login("guess" + std::to_string(i) + "@example.com", "x12345");
    EXPECT_EQ(errorOf(login("ana@example.com", "secret1")), "rate_limited");
    clock().advance(16min);
    EXPECT_EQ(login("ana@example.com", "secret1").status, 200);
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
