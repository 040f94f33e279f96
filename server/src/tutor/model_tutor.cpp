#include "tutor/model_tutor.h"

#include <nlohmann/json.hpp>

namespace lumo::server::tutor {

using Json = nlohmann::json;

namespace {

constexpr std::size_t kMaxCorrections = 8;
constexpr std::size_t kMaxCorrectionText = 600;  // bytes of one field

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A name or topic goes into the prompt on one line, without quotes that would end it.
std::string promptSafe(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r' || c == '\t' || c == '"') c = ' ';
    return trimmed(text);
}

std::string asciiLower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// ```json … ``` around the object, or a sentence before it: the outermost braces.
std::optional<Json> jsonObjectIn(const std::string& content) {
    auto parsed = Json::parse(content, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    const auto open = content.find('{');
    const auto close = content.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    parsed = Json::parse(content.substr(open, close - open + 1), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<std::vector<Correction>> correctionsIn(const Json& answer, const std::string& learnerMessage) {
    if (!answer.contains("corrections") || !answer["corrections"].is_array()) return std::nullopt;
    const auto& list = answer["corrections"];
    const auto haystack = asciiLower(learnerMessage);
    std::vector<Correction> out;
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        auto text = [&](const char* key) {
            return item.contains(key) && item[key].is_string() ? trimmed(item[key].get<std::string>()) : std::string();
        };
        Correction c{text("wrong"), text("right"), text("why")};
        if (c.wrong.empty() || c.wrong == c.right || c.wrong.size() > kMaxCorrectionText ||
            c.right.size() > kMaxCorrectionText || c.why.size() > kMaxCorrectionText)
            continue;
        // A correction of words the learner never wrote is the model's invention.
        if (haystack.find(asciiLower(c.wrong)) == std::string::npos) continue;
        out.push_back(std::move(c));
        if (out.size() == kMaxCorrections) break;
    }
    if (out.empty() && !list.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::string systemPrompt(const TutorInput& in) {
    std::string p =
        "You are Lumo, a friendly English tutor chatting with a Vietnamese-speaking learner of English. "
        "Talk in English about the topic \"" +
        promptSafe(in.topic) + "\". ";
    if (const auto name = promptSafe(in.learnerName); !name.empty())
        p += "The learner's name is " + name + "; call them " + name + " now and then. ";
    if (in.age) {
        p += "The learner is " + std::to_string(*in.age) + " years old. ";
        if (*in.age <= 9)
            p += "Use very short sentences and very easy words, be warm and encouraging, and talk about things a "
                 "young child knows. ";
        else if (*in.age <= 15)
            p += "Use simple, friendly English (about A2 level) and topics that interest a teenager. ";
        else
            p += "Talk naturally, as with an adult, in clear English at about B1 level. ";
    } else {
        p += "Use simple, clear English at about A2 to B1 level. ";
    }
    p += in.voice ? "Your reply will be read aloud: one or two short sentences in a natural spoken style, with no "
                    "lists, emoji or formatting. "
                  : "Keep the reply short (two to four sentences) and write no markdown. ";
    p += "Answer what the learner said, then ask one follow-up question to keep the conversation going. "
         "Check only the learner's last message for mistakes in English (spelling, grammar, word choice, "
         "punctuation, capitalization). For each mistake give the wrong words exactly as the learner wrote them, "
         "the corrected words, and a short explanation in Vietnamese that teaches the rule. Give an empty list "
         "when there is no mistake. Do not correct the learner inside your reply. "
         "Answer with one JSON object and nothing else: "
         "{\"reply\": \"your reply in English\", \"corrections\": [{\"wrong\": \"...\", \"right\": \"...\", "
         "\"why\": \"... in Vietnamese\"}]}";
    return p;
}

std::vector<ai::ChatMessage> modelMessages(const TutorInput& in) {
    std::vector<ai::ChatMessage> out{{"system", systemPrompt(in)}};
    for (const auto& t : in.history) out.push_back({t.role, t.content});
    return out;
}

ModelAnswer parseModelAnswer(const std::string& content, const std::string& learnerMessage) {
    const auto text = trimmed(content);
    const auto json = jsonObjectIn(text);
    if (!json) {
        // Plain prose is a reply from a model that ignored the JSON request; broken JSON is not.
        if (text.empty() || text.front() == '{' || text.front() == '[' || text.starts_with("```"))
            throw BadModelAnswer("tutor: the model's answer is not valid JSON");
        return {text, std::nullopt};
    }
    if (!json->is_object() || !json->contains("reply") || !(*json)["reply"].is_string())
        throw BadModelAnswer("tutor: the model's answer has no reply");
    auto reply = trimmed((*json)["reply"].get<std::string>());
    if (reply.empty()) throw BadModelAnswer("tutor: the model's reply is empty");
    return {std::move(reply), correctionsIn(*json, learnerMessage)};
}

TutorReply askModel(const ai::ChatModel& model, const TutorInput& input,
                    const std::function<std::vector<Correction>()>& fallback) {
    auto answer = parseModelAnswer(model.complete(modelMessages(input), true), input.lastMessage());
    return {std::move(answer.reply), answer.corrections ? std::move(*answer.corrections) : fallback(), "model"};
}

}  // namespace lumo::server::tutor
