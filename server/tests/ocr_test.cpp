/*
 * Renders text with ImageMagick, sends it to OcrService as a data URL, and measures the result by
 * character error rate. Other tests cover decodeImage and prepare on their own: upscaling,
 * inversion, and refusing bad or oversized uploads with an HTTP-like status on ImageError. The
 * OcrPool tests build their own services to check how engines are shared and how a failed start is
 * handled. The last tests cover the tidyText and flowedText helpers. The OcrTest fixture creates
 * one service for the whole suite and frees it at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ocr/image.h"
#include "ocr/ocr_service.h"
#include "support/render.h"

using namespace lumo::server::ocr;
namespace fs = std::filesystem;

namespace {

// Passes the arguments to the support renderer. An empty result means rendering failed, which
// callers assert against.
std::string render(const std::string& text, int px, const char* fg, const char* bg, const char* format = "png",
                   int width = 0, int height = 0) {
    return lumo::server::test::renderText({text, px, fg, bg, format, width, height});
}

// The declared media type is image/jpeg unless one is given, whatever bytes are encoded.
std::string dataUrl(const std::string& bytes, const char* type = "image/jpeg") {
    return std::string("data:") + type + ";base64," + lumo::server::test::base64(bytes);
}

// Character error rate: edits needed per character of the expected text, spaces collapsed.
double errorRate(const std::string& expected, const std::string& got) {
    // Turns newlines into spaces, drops leading spaces and repeated spaces, then trims trailing
    // ones, so " a\n\nb " becomes "a b".
    auto squash = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            const bool space = c == ' ' || c == '\n';
            if (space && (out.empty() || out.back() == ' ')) continue;
            out.push_back(space ? ' ' : c);
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    const auto a = squash(expected), b = squash(got);
    // Levenshtein distance kept in two rolling rows of length b.size()+1, so memory grows with the
    // length of the result only.
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    // The divisor is at least 1, so an empty expected text cannot divide by zero. For example,
    // "cat" read as "cut" is 1 edit over 3, about 0.33.
    return static_cast<double>(prev[b.size()]) / static_cast<double>(std::max<std::size_t>(1, a.size()));
}

class OcrTest : public ::testing::Test {
protected:
    // One service is built before the first test of the suite and deleted after the last, so every
    // OcrTest case shares it.
    static void SetUpTestSuite() { service = new OcrService(OcrOptions{}); }
    static void TearDownTestSuite() { delete service; }
    static OcrService* service;
};
OcrService* OcrTest::service = nullptr;

const char* const kSentence = "The quick brown fox jumps over the lazy dog while children keep learning";

TEST_F(OcrTest, ReadsLightDarkAndSmallTextWithFewErrors) {
    struct Case {
        const char* name;
        int px;
        const char* fg;
        const char* bg;
        const char* format;
    } cases[] = {
        {"light 16 px", 16, "black", "white", "png"},
        {"dark 16 px", 16, "#e8e8e8", "#1e1e24", "png"},
        {"light 10 px", 10, "#222222", "white", "png"},
        {"dark 10 px", 10, "white", "#202830", "png"},
        {"grey on grey 13 px jpeg", 13, "#303030", "#d8d8d8", "jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = render(kSentence, c.px, c.fg, c.bg, c.format);
        ASSERT_FALSE(bytes.empty()) << "ImageMagick could not render the fixture";
        const auto text = service->recognizeDataUrl(dataUrl(bytes));
        // A limit of 0.02 allows about one edit per fifty characters of the sentence.
        EXPECT_LE(errorRate(kSentence, text), 0.02) << "read: " << text;
    }
}

TEST_F(OcrTest, SmallTextIsUpscaledAndDarkBackgroundsInverted) {
    const auto small = decodeImage(render(kSentence, 10, "black", "white"), {});
    const auto big = decodeImage(render(kSentence, 24, "black", "white"), {});
    const auto dark = decodeImage(render(kSentence, 24, "white", "black"), {});
    // The 10 px rendering is scaled by 2, the 24 px one is left as it is, and only the
    // white-on-black one is flagged as inverted.
    EXPECT_EQ(prepare(small.get()).scale, 2);
    EXPECT_EQ(prepare(big.get()).scale, 1);
    EXPECT_FALSE(prepare(big.get()).inverted);
    EXPECT_TRUE(prepare(dark.get()).inverted);
}

TEST_F(OcrTest, BlankPictureGivesNoText) {
    // A 300×80 canvas holding only a space must read as empty text, not as noise.
    EXPECT_EQ(service->recognizeDataUrl(dataUrl(render(" ", 16, "black", "white", "png", 300, 80))), "");
}

TEST_F(OcrTest, BrokenOrForeignUploadsAreRefused) {
    const auto png = render("hello", 16, "black", "white");
    const auto gif = render("hello", 16, "black", "white", "gif");
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* name;
        std::string url;
        int status;
    } cases[] = {
        {"no data: prefix", png, 400},
        {"not base64", "data:image/png," + png.substr(0, 20), 400},
        {"no comma", "data:image/png;base64", 400},
        {"bad base64", "data:image/png;base64,@@@@", 400},
        {"empty payload", "data:image/png;base64,", 400},
        {"text, not an image", dataUrl("hello, this is not a picture"), 400},
        {"gif", dataUrl(gif), 400},
        {"truncated png", dataUrl(png.substr(0, png.size() / 2)), 400},
        {"over 12 MiB", dataUrl(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(12 * 1024 * 1024, 'x')), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            service->recognizeDataUrl(c.url);
            ADD_FAILURE() << "accepted";
        } catch (const ImageError& e) {
            EXPECT_EQ(e.status(), c.status);
        }
    }
}

TEST_F(OcrTest, TooManyPixelsIsRefusedBeforeDecoding) {
    // 5001 × 5001 of white compresses to a few kilobytes but would need 25 MB of pixels.
    const auto huge = render(" ", 10, "black", "white", "png", 5001, 5001);
    ASSERT_FALSE(huge.empty());
    // The file is under 1 MiB, so the 413 must come from the pixel count and not the upload size.
    EXPECT_LT(huge.size(), 1024u * 1024u);
    try {
        decodeImage(huge, {});
        ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.status(), 413);
    }
}

TEST(OcrPool, ConcurrentCallsShareABoundedSetOfEngines) {
    // Five threads share a service built with 2 as its first option. Each must read the word, and
    // no more than two engines may ever be initialised.
    OcrService pool(OcrOptions{2});
    const auto url = dataUrl(render("resilient", 20, "black", "white"));
    std::vector<std::thread> threads;
    std::vector<std::string> texts(5);
    for (std::size_t i = 0; i < texts.size(); ++i)
        threads.emplace_back([&, i] { texts[i] = pool.recognizeDataUrl(url); });
    for (auto& t : threads) t.join();
    for (const auto& t : texts) EXPECT_EQ(t, "resilient");
    EXPECT_LE(pool.initialisedEngines(), 2u);
}

TEST(OcrPool, MissingModelIsReportedAsUnavailableAndRetriedNextTime) {
    OcrOptions options;
    options.language = "xyz";  // no such traineddata
    OcrService pool(options);
    const auto url = dataUrl(render("hello", 20, "black", "white"));
    EXPECT_THROW(pool.recognizeDataUrl(url), OcrUnavailable);
    EXPECT_THROW(pool.recognizeDataUrl(url), OcrUnavailable) << "a failed start does not use up the pool";
    // A failed start leaves no engine counted as initialised, which is why the second call retries
    // and fails the same way.
    EXPECT_EQ(pool.initialisedEngines(), 0u);
}

TEST(OcrText, TidyKeepsLinesAndOneBlankBetweenParagraphs) {
    // Trailing spaces on each line are dropped, four newlines shrink to one blank line, and the
    // final form feed disappears.
    EXPECT_EQ(tidyText("one two  \nthree\n\n\n\nfour\n\f"), "one two\nthree\n\nfour");
    EXPECT_EQ(tidyText(" \n\f"), "");
}

TEST(OcrText, ParagraphsAreFlowedIntoOneLineForTranslation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Children are often\nmore resilient than adults.", "Children are often more resilient than adults."},
        {"a reli-\nable friend", "a reliable friend"},
        {"a well-\nKnown name", "a well- Known name"},
        {"First.\n\nSecond one\nhere.", "First.\nSecond one here."},
        {"resilient", "resilient"},
    };
    // Line breaks inside a paragraph become spaces. A hyphen at a line end before a lower-case
    // letter joins the halves, while one before a capital keeps the hyphen and adds a space. A
    // blank line between paragraphs becomes a single newline.
    for (const auto& [tidy, flowed] : cases) EXPECT_EQ(flowedText(tidy), flowed) << tidy;
}

}  // namespace
