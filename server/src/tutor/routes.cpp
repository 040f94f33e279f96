/*
 * Turns a tutor request body into a checked TutorInput and answers it with the offline tutor or
 * the chat model. Failed or empty tutor turns are dropped, the history must end with a non-empty
 * learner message, and only the latest turns are kept, with earlier ones shortened. The route adds
 * the learner's given name and age from the profile. Corrections come from the last message only,
 * and model failures become 502 errors.
 */
#include "tutor/routes.h"

#include <memory>

#include "ai/chat_model.h"
#include "grammar/grammar.h"
#include "http/auth_guard.h"
#include "http/json_body.h"
#include "profile/profile.h"
#include "tutor/model_tutor.h"
#include "tutor/offline_tutor.h"

namespace lumo::server::tutor {

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ế", three bytes long,
// counts once.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Cut at a character boundary.
std::string cut(std::string s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    // Steps back from the byte just past the limit over continuation bytes, so no character is
    // split. With a limit of 4000 and a three-byte character starting at byte 3999, 3999 bytes
    // remain. The appended ellipsis adds three more bytes.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s + "…";
}

std::vector<Correction> correctionsOf(const grammar::GrammarChecker& checker, const std::string& text) {
    std::vector<Correction> out;
    // Issues with an empty `wrong`, or whose `wrong` equals `right`, change nothing and are
    // dropped.
    for (const auto& issue : checker.check(text))
        if (!issue.wrong.empty() && issue.wrong != issue.right) out.push_back({issue.wrong, issue.right, issue.why});
    return out;
}

http::Json toJson(const TutorReply& r) {
    http::Json corrections = http::Json::array();
    for (const auto& c : r.corrections) corrections.push_back({{"wrong", c.wrong}, {"right", c.right}, {"why", c.why}});
    return {{"reply", r.reply}, {"corrections", std::move(corrections)}, {"engine", r.engine}};
}

}  // namespace

TutorInput parseTutorRequest(const std::string& bodyText) {
    // Checked before parsing, so an oversized body is refused without being parsed.
    if (bodyText.size() > kMaxBodyBytes) throw http::HttpError(413, "history_too_large");
    auto json = http::parseJson(bodyText);
    if (!json.is_object()) throw http::BadRequest();
    const http::JsonBody body(std::move(json));
    TutorInput in;
    const auto& raw = body.raw();
    if (!raw.contains("history") || !raw["history"].is_array()) throw http::BadRequest("invalid_history");

    std::vector<Turn> turns;
    for (const auto& entry : raw["history"]) {
        if (!entry.is_object() || !entry.contains("role") || !entry["role"].is_string() || !entry.contains("content") ||
            !entry["content"].is_string())
            throw http::BadRequest("invalid_history");
        auto role = entry["role"].get<std::string>();
        if (role != "user" && role != "assistant") throw http::BadRequest("invalid_role");
        auto content = trimmed(entry["content"].get<std::string>());
        // A failed turn or an empty reply says nothing the tutor should answer or remember.
        if (role == "assistant" && (content.empty() || content == kClientFailureText)) continue;
        if (role == "assistant") in.tutorSpokeBefore = true;
        turns.push_back({std::move(role), std::move(content)});
    }
    // The last kept turn must be the learner's. A history ending in a failed tutor turn is still
    // accepted when the learner's message comes just before it.
    if (turns.empty() || turns.back().role != "user") throw http::BadRequest("invalid_history");
    if (turns.back().content.empty()) throw http::BadRequest("empty_message");
    // The limit is in code points, so 1000 Vietnamese characters pass even though they take more
    // than 1000 bytes.
    if (codePoints(turns.back().content) > kMaxMessageChars) throw http::HttpError(413, "message_too_long");

    // The cap counts the turns left after filtering: with 25 of them, first is 5 and turns 5 to 24
    // are kept.
    const std::size_t first = turns.size() > kMaxTurns ? turns.size() - kMaxTurns : 0;
    for (std::size_t i = first; i < turns.size(); ++i) {
        // Earlier turns are only context; the one being answered was checked whole above.
        if (i + 1 < turns.size()) turns[i].content = cut(std::move(turns[i].content), kMaxContextBytes);
        in.history.push_back(std::move(turns[i]));
    }

    // A missing, null or blank topic keeps the default "daily life"; a tab or line break inside it
    // is refused.
    if (raw.contains("topic") && !raw["topic"].is_null()) {
        if (!raw["topic"].is_string()) throw http::BadRequest("invalid_topic");
        auto topic = trimmed(raw["topic"].get<std::string>());
        if (codePoints(topic) > kMaxTopicChars || topic.find_first_of("\r\n\t") != std::string::npos)
            throw http::BadRequest("invalid_topic");
        if (!topic.empty()) in.topic = std::move(topic);
    }
    try {
        in.voice = body.optionalBool("voice", false);
    } catch (const http::BadRequest&) {
        throw http::BadRequest("invalid_voice");
    }
    return in;
}

void registerRoutes(http::Router& router, const Context& ctx) {
    router.post("/v1/ai/tutor", [&ctx](const http::Request& req) {
        const auto user = http::requireUser(req, ctx);
        auto input = parseTutorRequest(req.body);
        const auto profile = profile::ProfileRepository(ctx.db).load(user);
        input.learnerName = givenName(profile.fullName);
        input.age = profile.age;

        // Corrections come from the learner's last message only; held in a lambda, the check runs
        // only on a path that calls it.
        const auto grammarCorrections = [&] { return correctionsOf(ctx.grammar, input.lastMessage()); };
        if (!ctx.chatModel.configured()) {
            auto corrections = grammarCorrections();
            const auto reply = offlineReply(input, !corrections.empty());
            return http::Response::json(toJson({reply, std::move(corrections), "offline"}));
        }
        try {
            return http::Response::json(toJson(askModel(ctx.chatModel, input, grammarCorrections)));
        } catch (const ai::ChatError& e) {
            if (ctx.log) ctx.log(std::string("tutor: ") + e.what());
            // 502, never 401: the learner's session is fine, the model service is not.
            throw http::HttpError(502, "tutor_unavailable");
        } catch (const BadModelAnswer& e) {
            if (ctx.log) ctx.log(e.what());
            // Both model failures answer 502, told apart by the codes tutor_unavailable and
            // tutor_bad_answer.
            throw http::HttpError(502, "tutor_bad_answer");
        }
    }, http::Lane::remote);
}

}  // namespace lumo::server::tutor
