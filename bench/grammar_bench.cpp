// The writing check on a 10,000-character text, with the suggestion cache cold and warm, and
// the held-out corpora's figures: issues raised on correct sentences, mistakes found in
// learner sentences.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary.h"
#include "grammar/grammar.h"

using namespace lumo::server;

namespace {

// Reads from the grammar test-data folder, skipping empty lines and lines that start with '#'. A
// missing file gives an empty list.
std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(std::string(LUMO_BENCH_TEST_DATA) + "/grammar/" + file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// Takes the text before the first tab; a row with no tab is returned whole, because find gives
// npos.
std::string sentenceOf(const std::string& row) { return row.substr(0, row.find('\t')); }

const dict::Dictionary& dictionary() {
    // Built once by a lambda that runs immediately. The audio directory is moved into the temp
    // folder before the dictionary is made.
    static const auto d = [] {
        auto p = dict::dictionaryPathsFromEnvironment(LUMO_BENCH_SHARE_DIR, std::filesystem::temp_directory_path());
        p.audioDir = std::filesystem::temp_directory_path() / "lumo-bench-audio";
        return std::make_unique<dict::Dictionary>(p);
    }();
    return *d;
}

// Learner and correct sentences taken in turn until 10,000 characters: about one mistake in
// two sentences, as a weak learner's essay has.
std::string essay() {
    const auto learner = lines("learner.tsv");
    const auto correct = lines("correct.txt");
    std::string text;
    for (std::size_t i = 0;; ++i) {
        // Even values of i take learner sentences and odd values take correct ones, and i / 2
        // wraps around each list. For example, i = 5 takes correct[2 % correct.size()].
        const std::string next = (i % 2 ? correct[(i / 2) % correct.size()] : sentenceOf(learner[(i / 2) % learner.size()])) + " ";
        // Stops at the first sentence that would go over the limit, so the text never exceeds
        // 10,000 characters.
        if (text.size() + next.size() > 10000) break;
        text += next;
    }
    return text;
}

void check10kWarm(benchmark::State& state) {
    // A static, so the checker and its cache last across every run of this benchmark.
    static const grammar::GrammarChecker checker(dictionary());
    const std::string text = essay();
    checker.check(text);  // fills the suggestion cache
    std::size_t issues = 0;
    // Only the last iteration's issue count is kept, for the counter below.
    for (auto _ : state) issues = checker.check(text).size();
    state.counters["chars"] = static_cast<double>(text.size());
    state.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(check10kWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void check10kCold(benchmark::State& state) {
    const std::string text = essay();
    for (auto _ : state) {
        // Building and destroying the checker is excluded from the timing, so only a check against
        // an empty cache is measured.
        state.PauseTiming();
        auto checker = std::make_unique<grammar::GrammarChecker>(dictionary());  // an empty cache
        state.ResumeTiming();
        benchmark::DoNotOptimize(checker->check(text));
        state.PauseTiming();
        checker.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(check10kCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Resident memory in MiB (Linux).
double residentMiB() {
    std::ifstream in("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    in >> size >> resident;
    // The second field of statm is resident pages, and the code assumes 4 KiB pages: 25,600 pages
    // × 4096 bytes = 100 MiB.
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void checkerStart(benchmark::State& state) {
    // Loading the dictionary first keeps its memory out of the "before" reading.
    dictionary();
    std::vector<std::unique_ptr<grammar::GrammarChecker>> kept;  // alive, so their memory is not reused
    const double before = residentMiB();
    for (auto _ : state) kept.push_back(std::make_unique<grammar::GrammarChecker>(dictionary()));
    // What one checker (three Hunspell dictionaries) holds.
    state.counters["resident_MiB"] = (residentMiB() - before) / static_cast<double>(kept.size());
}
BENCHMARK(checkerStart)->Unit(benchmark::kMillisecond)->Iterations(5);

void corpora(benchmark::State& state) {
    static const grammar::GrammarChecker checker(dictionary());
    const auto correct = lines("correct.txt");
    const auto learner = lines("learner.tsv");
    std::size_t falseAlarms = 0, found = 0;
    for (auto _ : state) {
        falseAlarms = found = 0;
        for (const auto& s : correct) falseAlarms += checker.check(s).size();
        for (const auto& row : learner) {
            // Learner rows hold the sentence, the mistake type and the wrong text, separated by
            // tabs.
            const auto t1 = row.find('\t'), t2 = row.find('\t', t1 + 1);
            const std::string type = row.substr(t1 + 1, t2 - t1 - 1), wrong = row.substr(t2 + 1);
            const auto issues = checker.check(row.substr(0, t1));
            // A learner sentence counts as found only when some issue matches both the type and
            // the wrong text. any_of adds at most 1 per sentence.
            found += std::any_of(issues.begin(), issues.end(),
                                 [&](const grammar::Issue& i) { return i.type == type && i.wrong == wrong; });
        }
    }
    state.counters["correct_sentences"] = static_cast<double>(correct.size());
    state.counters["issues_on_correct"] = static_cast<double>(falseAlarms);
    state.counters["learner_sentences"] = static_cast<double>(learner.size());
    state.counters["found"] = static_cast<double>(found);
    // Recall is the share of learner sentences whose mistake was found: 120 found out of 200 gives
    // 0.6.
    state.counters["recall"] = static_cast<double>(found) / static_cast<double>(learner.size());
}
BENCHMARK(corpora)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
