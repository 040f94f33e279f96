// Dictionary lookups per second: the whole entry (WordNet senses, Vietnamese, IPA, audio
// address) as the detail view asks for it, and its parts on their own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary.h"

using namespace lumo::server::dict;

namespace {

const std::vector<std::string> kWords{"resilient", "running", "geese", "better", "look up", "water",
                                      "qzxvq",     "photosynthesis", "taught", "ice cream", "run", "Unicorn"};

std::filesystem::path lexiconDir() {
    // The bundled lexicon when this checkout has it, else the tests' small one.
    const std::filesystem::path bundled = LUMO_BENCH_SHARE_DIR "/lexicon";
    for (const auto& f : std::filesystem::directory_iterator(bundled))
        if (f.path().extension() == ".jsonl") return bundled;
    return LUMO_BENCH_TEST_DATA "/lexicon";
}

DictionaryPaths paths() {
    DictionaryPaths p = dictionaryPathsFromEnvironment(LUMO_BENCH_SHARE_DIR, std::filesystem::temp_directory_path());
    p.lexiconDir = lexiconDir();
    p.audioDir = std::filesystem::temp_directory_path() / "lumo-bench-audio";
    return p;
}

const Dictionary& dictionary() {
    static const auto d = [] {
        auto dict = std::make_unique<Dictionary>(paths());
        dict->setPublicUrl("http://127.0.0.1:8787");
        return dict;
    }();
    return *d;
}

void lookupRich(benchmark::State& state) {
    const auto& d = dictionary();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(d.lookup(kWords[i++ % kWords.size()], true));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lookupRich)->Threads(1)->Threads(2)->UseRealTime();

void lemmas(benchmark::State& state) {
    const auto& d = dictionary();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(d.morphology().lemmas(kWords[i++ % kWords.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(lemmas);

void ipa(benchmark::State& state) {
    const auto& d = dictionary();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(d.pronunciation().ipa(kWords[i++ % kWords.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ipa);

// What a start costs: mapping WordNet, reading the exception lists, the CMU dictionary and the lexicon.
void startUp(benchmark::State& state) {
    const auto p = paths();
    for (auto _ : state) benchmark::DoNotOptimize(std::make_unique<Dictionary>(p));
}
BENCHMARK(startUp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
