/*
 * Turns grammar-engine issues into at most five readable Vietnamese hint lines, and wraps the
 * context's checker as a callable that makes hints from a text.
 */
#include "classes/essay_hints.h"

#include "grammar/grammar.h"

namespace lumo::server::classes {

namespace {
constexpr std::size_t kMaxHints = 5;  // more would bury the teacher's own comment
}

std::vector<std::string> hintsFrom(const std::vector<grammar::Issue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        if (out.size() == kMaxHints) break;
        // Each hint quotes the wrong text, then adds the correction and the reason only when they
        // are non-empty.
        std::string hint = "Gợi ý: \"" + issue.wrong + "\"";
        if (!issue.right.empty()) hint += " → \"" + issue.right + "\"";
        if (!issue.why.empty()) hint += ": " + issue.why;
        out.push_back(std::move(hint));
    }
    return out;
}

EssayHints essayHints(const Context& ctx) {
    const grammar::GrammarChecker* checker = &ctx.grammar;
    // Only a pointer to ctx.grammar is captured, so the Context must outlive the returned
    // callable.
    return [checker](std::string_view text) { return hintsFrom(checker->check(text)); };
}

}  // namespace lumo::server::classes
