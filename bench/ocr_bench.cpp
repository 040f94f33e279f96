// OCR of a 1000×300 screenshot of 13 px text, as Ctrl+Shift+S sends it, on one engine from a
// warm pool; run with OMP_THREAD_LIMIT=1 (bench/ocr sets it) to measure one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ocr/image.h"
#include "ocr/ocr_service.h"
#include "support/render.h"

namespace {

// The PNG bytes are rendered once in main, before any benchmark runs, and both benchmarks decode
// from them.
std::string g_png;

std::string renderScreenshot() {
    lumo::server::test::TextPicture shot;
    shot.text =
        "Spaced repetition shows each word again just before you would forget it.\n"
        "Short daily reviews beat long sessions once a week, and saying the word\n"
        "aloud while you type it helps the sound and the spelling stick together.\n"
        "Copy a sentence from any program, press Ctrl+Shift+T, and Lumo translates\n"
        "it in a popup; press Ctrl+Shift+S to read the text from a part of the screen.\n"
        "Words you save from the popup come back in your next review session.\n"
        "Keep going: most learners remember nine words out of ten after a month.";
    shot.px = 13;
    shot.fg = "#1f2328";
    shot.bg = "#fafafa";
    shot.width = 1000;
    shot.height = 300;
    // An empty result means the rendering failed; main checks for this before starting.
    return lumo::server::test::renderText(shot);
}

void ocrScreenshot(benchmark::State& state) {
    // A static, so the service and its engine pool outlive a single run of this benchmark.
    static lumo::server::ocr::OcrService service(lumo::server::ocr::OcrOptions{1});
    const auto image = lumo::server::ocr::decodeImage(g_png, {});
    std::string text = service.recognize(image.get());  // warms the pool: init is not measured
    for (auto _ : state) {
        text = service.recognize(image.get());
        benchmark::DoNotOptimize(text);
    }
    // The character count of the last recognised text shows that recognition produced output.
    state.counters["chars"] = static_cast<double>(text.size());
}
// A minimum time of three seconds gives enough repetitions of this slow call for a steady average.
BENCHMARK(ocrScreenshot)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void prepareOnly(benchmark::State& state) {
    const auto image = lumo::server::ocr::decodeImage(g_png, {});
    // Times the image preparation step alone, apart from recognition.
    for (auto _ : state) benchmark::DoNotOptimize(lumo::server::ocr::prepare(image.get()));
}
BENCHMARK(prepareOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_png = renderScreenshot();
    if (g_png.empty()) {
        std::cerr << "bench_ocr: ImageMagick's convert could not render the screenshot\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
