// Grading a whole bundled paper as a submission does (objective keys, the essay estimate over
// the full lexicon) and speaking a listening part the first time it is asked for.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "dict/dictionary.h"
#include "exams/grading.h"
#include "exams/listening_audio.h"
#include "exams/paper.h"

using namespace lumo::server;

namespace {

// Built on the first call and kept for the whole process, so all three benchmarks share one load
// of the bundled exam folder, and that load is never inside a timed loop.
const exams::PaperSet& papers() {
    static const auto set = exams::PaperSet::loadFolder(std::filesystem::path(LUMO_BENCH_SHARE_DIR) / "exams");
    return set;
}

// A function-local static, built on first use and then reused; it stays non-const because
// lexicon() and morphology() are called on it when the word levels are built.
dict::Dictionary& dictionary() {
    static dict::Dictionary d(dict::dictionaryPathsFromEnvironment(LUMO_BENCH_SHARE_DIR, std::filesystem::temp_directory_path()));
    return d;
}

// Every question answered: the key where there is one, a 250-word essay otherwise.
nlohmann::json answersFor(const exams::Paper& paper) {
    // Twenty-five copies of a 10-word sentence give the 250-word essay that every non-objective
    // question receives.
    std::string essay;
    for (int i = 0; i < 25; ++i) essay += "Public transport in large cities should be cheaper and more reliable. ";
    nlohmann::json out = nlohmann::json::object();
    for (const auto& s : paper.sections)
        for (const auto& p : s.parts)
            for (const auto& q : p.questions)
                out[q.id] = q.kind == "short" ? q.answers.front() : q.objective() ? std::to_string(q.answer) : essay;
    return out;
}

void gradePaper(benchmark::State& state, const char* id) {
    const exams::Paper* paper = papers().find(id);
    if (!paper) {
        state.SkipWithError("paper not bundled");
        return;
    }
    auto levels = std::make_shared<const exams::WordLevels>(dictionary().lexicon(), &dictionary().morphology());
    // The lambda returns 3 for any text, so that input to the grader stays the same on every
    // iteration.
    const exams::EstimatedWritingGrader writing([](std::string_view) { return std::size_t(3); }, levels);
    const auto answers = answersFor(*paper);
    // The paper, the grader and the answers are all prepared before the loop, so only gradeAttempt
    // is timed.
    for (auto _ : state) benchmark::DoNotOptimize(exams::gradeAttempt(*paper, answers, writing));
}
BENCHMARK_CAPTURE(gradePaper, toeic01, "toeic-01")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(gradePaper, ielts01, "ielts-01")->Unit(benchmark::kMicrosecond);

void renderListeningPart(benchmark::State& state) {
    const exams::Paper* paper = papers().find("toeic-01");
    if (!paper) {
        state.SkipWithError("paper not bundled");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() / "lumo-bench-exam-audio";
    // state.range(0) picks a part of the first section: parts 0, 2 and 3, as registered below.
    const auto& lines = paper->sections[0].parts[state.range(0)].audio;
    for (auto _ : state) {
        // Removing the output directory each time means every iteration renders with no earlier
        // file in place, as on the first request for that part.
        std::filesystem::remove_all(dir);
        benchmark::DoNotOptimize(exams::renderDialogue(lines, dir / "part.wav"));
    }
    std::filesystem::remove_all(dir);
    // The label shows how many dialogue lines the part has, so times for different parts can be
    // compared.
    state.SetLabel(std::to_string(lines.size()) + " lines");
}
BENCHMARK(renderListeningPart)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
