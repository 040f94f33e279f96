/*
 * Exercises ChatModel against a FakeChatModel, which records each HTTP request it receives and
 * answers according to a settable mode and content. configFor builds a config from the fake's base
 * URL, a model name and a key, so each test reads its requests back through seen() after calling
 * complete. The tests check four things. They check the request shape and headers. They check that
 * every failure reaches the caller only as a ChatError whose message leaves out the key. They
 * check that incomplete configs never call out, and they check which URL and key pairs the
 * constructor refuses.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/chat_model.h"
#include "support/fake_chat_model.h"

using namespace lumo::server;
using lumo::server::ai::ChatError;
using lumo::server::ai::ChatMessage;
using lumo::server::ai::ChatModel;
using lumo::server::ai::ChatModelConfig;
using lumo::server::test::ChatFakeMode;
using lumo::server::test::FakeChatModel;
using Json = nlohmann::json;

namespace {

// The trailing slash on the base URL is deliberate: the first test checks that the request path
// still comes out with a single slash. Passing an empty key exercises the request with no
// authorization header.
ChatModelConfig configFor(const FakeChatModel& fake, std::string key = "sk-test-secret-123") {
    return ChatModelConfig{fake.baseUrl() + "/", "tiny-tutor", std::move(key), 500};
}

// Shared conversation of a system message then a user message; the first test checks that they are
// sent in this order as role/content objects.
const std::vector<ChatMessage> kMessages = {{"system", "You are a tutor."}, {"user", "I goes to school."}};

TEST(ChatModel, SendsTheConversationAndAnswersTheAssistantContent) {
    FakeChatModel fake;
    fake.setContent("{\"reply\": \"Nice!\"}");
    const ChatModel model(configFor(fake));
    // The second argument asks for JSON output. True adds response_format json_object to the body
    // and false leaves the field out, as the two recorded bodies show below. The assistant content
    // comes back unchanged either way.
    EXPECT_EQ(model.complete(kMessages, true), "{\"reply\": \"Nice!\"}");
    EXPECT_EQ(model.complete(kMessages, false), "{\"reply\": \"Nice!\"}");

    const auto seen = fake.seen();
    // One request per complete call, so seen[0] is the JSON-mode request and seen[1] the plain
    // one.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");  // a trailing slash on the base is not doubled
    EXPECT_EQ(seen[0].header("authorization").value_or(""), "Bearer sk-test-secret-123");
    const auto first = Json::parse(seen[0].body);
    EXPECT_EQ(first["model"], "tiny-tutor");
    EXPECT_EQ(first["messages"], Json::parse(R"([{"role":"system","content":"You are a tutor."},
                                                  {"role":"user","content":"I goes to school."}])"));
    EXPECT_EQ(first["response_format"], Json({{"type", "json_object"}}));
    EXPECT_FALSE(Json::parse(seen[1].body).contains("response_format"));
}

TEST(ChatModel, NoKeyNoAuthorizationHeader) {
    FakeChatModel fake;
    // An empty key must send no authorization header at all, not a Bearer header with an empty
    // value.
    const ChatModel model(configFor(fake, ""));
    model.complete(kMessages, false);
    ASSERT_EQ(fake.seen().size(), 1u);
    EXPECT_FALSE(fake.seen()[0].header("authorization").has_value());
}

TEST(ChatModel, EveryFailureIsAChatErrorWithoutTheKey) {
    FakeChatModel fake;
    const ChatModel model(configFor(fake));
    struct Case {
        const char* name;
        ChatFakeMode mode;
        std::string content;
    };
    const Case cases[] = {
        {"http 500", ChatFakeMode::Status500, ""},
        {"key refused", ChatFakeMode::Unauthorized, ""},
        {"body not json", ChatFakeMode::NotJson, ""},
        {"time-out", ChatFakeMode::Slow, "{}"},
        {"blank content", ChatFakeMode::Normal, "  \n"},
    };
    // The same model and fake serve every case, with mode and content reset each time. The slow
    // case depends on the model's time limit firing before the fake answers. The blank case shows
    // that whitespace-only content counts as a failure even when the reply is otherwise normal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setMode(c.mode);
        fake.setContent(c.content);
        try {
            model.complete(kMessages, true);
            ADD_FAILURE() << "no error";
        } catch (const ChatError& e) {
            // Only the key's leading characters are searched for, so any fragment of the key left
            // in the message still fails the check.
            EXPECT_EQ(std::string(e.what()).find("sk-test"), std::string::npos) << e.what();
        }
    }
    // After stop nothing listens, so a failed connection must also surface as ChatError.
    fake.stop();
    EXPECT_THROW(model.complete(kMessages, true), ChatError);  // nothing listens
}

TEST(ChatModel, NotConfiguredNeverCalls) {
    // A default config is unconfigured, and complete must throw ChatError instead of sending
    // anything. A config with a URL and a key but an empty model name is also unconfigured.
    const ChatModel model(ChatModelConfig{});
    EXPECT_FALSE(model.configured());
    EXPECT_THROW(model.complete(kMessages, false), ChatError);
    EXPECT_FALSE(ChatModel(ChatModelConfig{"http://127.0.0.1:1/v1", "", "k"}).configured());
}

// With a key, plain HTTP is accepted only for loopback hosts, while https is accepted for any
// host. A loopback address used as a name prefix is refused, and so is a remote host written with
// an uppercase scheme. Non-http schemes and unparsable strings are refused even without a key, and
// a LAN host over plain HTTP passes only with an empty key. Refusal is std::invalid_argument from
// the constructor.
TEST(ChatModel, KeyNeverTravelsInClearOffThisMachine) {
    struct Case {
        std::string url, key;
        bool accepted;
    };
    const Case cases[] = {
        {"http://127.0.0.1:11434/v1", "k", true},
        {"http://localhost:8080/v1", "k", true},
        {"http://[::1]:8080/v1", "k", true},
        {"https://api.example.com/v1", "k", true},
        {"http://10.0.0.5:11434/v1", "", true},  // a model server on the LAN that needs no key
        {"http://10.0.0.5:11434/v1", "k", false},
        {"HTTP://api.example.com/v1", "k", false},
        {"http://127.0.0.1.example.com/v1", "k", false},
        {"ftp://127.0.0.1/v1", "", false},
        {"not an address", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " key=" + c.key);
        if (c.accepted)
            EXPECT_NO_THROW(ChatModel(ChatModelConfig{c.url, "m", c.key}));
        else
            EXPECT_THROW(ChatModel(ChatModelConfig{c.url, "m", c.key}), std::invalid_argument);
    }
}

}  // namespace
