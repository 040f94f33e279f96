// The tutor's own work on a request, without the model's time: reading and trimming a long
// conversation (the client resends all of it every turn), the offline reply, and checking a
// model's answer.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "tutor/model_tutor.h"
#include "tutor/offline_tutor.h"
#include "tutor/routes.h"

using namespace lumo::server::tutor;

namespace {

// Produces turns user and assistant pairs plus one final user message with mistakes. For example,
// 10 turns give 21 messages, sent with a topic.
std::string conversation(int turns) {
    nlohmann::json history = nlohmann::json::array();
    for (int i = 0; i < turns; ++i) {
        history.push_back({{"role", "user"}, {"content", "Yesterday I go to the market with my mother and we buy some fruit."}});
        history.push_back({{"role", "assistant"},
                           {"content", "That sounds nice! What fruit did you buy? Do you often go to the market?"}});
    }
    history.push_back({{"role", "user"}, {"content", "We buyed mangoes and bananas, they are very sweet."}});
    return nlohmann::json{{"history", history}, {"topic", "daily life"}}.dump();
}

void parseRequest(benchmark::State& state) {
    const auto body = conversation(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(parseTutorRequest(body));
    // Reporting the bytes processed (iterations × body size) makes the library show throughput, so
    // the three sizes can be compared.
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * body.size()));
}
// Conversations of 10, 100 and 1000 turns show how parsing grows with the length of the history.
BENCHMARK(parseRequest)->Arg(10)->Arg(100)->Arg(1000);

void offline(benchmark::State& state) {
    // The request is parsed once outside the loop, so only the offline reply is timed.
    const auto input = parseTutorRequest(conversation(50));
    for (auto _ : state) benchmark::DoNotOptimize(offlineReply(input, true));
}
BENCHMARK(offline);

void modelAnswer(benchmark::State& state) {
    // A model answer with a reply and two corrections; the explanations are in Vietnamese.
    const std::string content =
        R"({"reply": "Mangoes are delicious! Where do you usually buy them?", "corrections": [)"
        R"({"wrong": "buyed", "right": "bought", "why": "Quá khứ của buy là bought (động từ bất quy tắc)."},)"
        R"({"wrong": "bananas, they", "right": "bananas. They", "why": "Hai câu độc lập cần dấu chấm."}]})";
    // Both corrected strings, "buyed" and "bananas, they", appear in this sentence.
    const std::string said = "We buyed mangoes and bananas, they are very sweet.";
    for (auto _ : state) benchmark::DoNotOptimize(parseModelAnswer(content, said));
}
BENCHMARK(modelAnswer);

}  // namespace

BENCHMARK_MAIN();
