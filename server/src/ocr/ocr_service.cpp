/*
 * Reads text out of an uploaded picture with a bounded pool of Tesseract engines. recognizeDataUrl
 * decodes the data URL and then the image, and recognize prepares the picture, borrows an engine
 * through take, runs recognition and hands the engine back through give when the call ends, even
 * by an exception. The pool state, _idle and _created, is shared under _mutex, and _freed wakes a
 * waiter when an engine comes back or a failed initialisation frees its slot. tidyText and
 * flowedText are pure text passes: the first normalises the engine's output, the second joins each
 * paragraph's lines for translation.
 */
#include "ocr/ocr_service.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cctype>
#include <stdexcept>

namespace lumo::server::ocr {

// With zero engines take would wait forever, since _created < 0 never holds, so at least one is
// allowed.
OcrService::OcrService(OcrOptions options) : _options(std::move(options)) {
    if (_options.engines == 0) _options.engines = 1;
    setMsgSeverity(L_SEVERITY_NONE);  // Leptonica would print its complaint about every broken upload
}

OcrService::~OcrService() = default;

// Hands out an idle engine if there is one, otherwise initialises a new one while fewer than
// _options.engines exist, otherwise blocks until give returns one. _created is raised before the
// slow Init runs outside the lock, so concurrent callers already count the slot as taken and the
// bound is kept.
std::unique_ptr<tesseract::TessBaseAPI> OcrService::take() {
    std::unique_lock lock(_mutex);
    _freed.wait(lock, [&] { return !_idle.empty() || _created < _options.engines; });
    if (!_idle.empty()) {
        auto engine = std::move(_idle.back());
        _idle.pop_back();
        return engine;
    }
    ++_created;
    lock.unlock();
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const char* path = _options.tessdata.empty() ? nullptr : _options.tessdata.c_str();
    if (engine->Init(path, _options.language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        // The reserved slot is released and one waiter woken, so it can try the initialisation
        // itself rather than wait for an engine that will never be given back.
        std::lock_guard relock(_mutex);
        --_created;
        _freed.notify_one();
        const std::string what = "tesseract: cannot load the " + _options.language + " model";
        if (_options.log) _options.log(what + " (tesseract-ocr-" + _options.language + ", LUMO_TESSDATA_DIR)");
        throw OcrUnavailable(what);
    }
    engine->SetVariable("debug_file", "/dev/null");  // no "Estimating resolution" lines on stderr
    return engine;
}

void OcrService::give(std::unique_ptr<tesseract::TessBaseAPI> engine) {
    {
        std::lock_guard lock(_mutex);
        _idle.push_back(std::move(engine));
    }
    // The notify comes after the lock is released, so the woken taker does not block straight away
    // on the mutex.
    _freed.notify_one();
}

// Counts engines created or still initialising, whether idle or lent out.
std::size_t OcrService::initialisedEngines() const {
    std::lock_guard lock(_mutex);
    return _created;
}

// Walks every line split at '\n', including the empty one after a final newline, since start may
// equal raw.size(). Form feeds, tabs and carriage returns become spaces, trailing spaces are cut,
// any run of blank lines between text becomes one empty line, and leading or trailing blank lines
// vanish. Example: "a  \n\n\n\fb\n" gives "a\n\nb".
std::string tidyText(std::string_view raw) {
    std::string out;
    std::size_t blank = 0;
    std::size_t start = 0;
    while (start <= raw.size()) {
        auto end = raw.find('\n', start);
        if (end == std::string_view::npos) end = raw.size();
        std::string line(raw.substr(start, end - start));
        for (auto& c : line)
            if (c == '\f' || c == '\t' || c == '\r') c = ' ';
        const auto last = line.find_last_not_of(' ');
        line = last == std::string::npos ? "" : line.substr(0, last + 1);
        if (line.empty()) {
            ++blank;
        } else {
            if (!out.empty()) out += blank > 0 ? "\n\n" : "\n";
            out += line;
            blank = 0;
        }
        start = end + 1;
    }
    return out;
}

// The lines of a paragraph are joined with a space, and each empty line becomes a single '\n'.
// Example: "senten-\nce here\n\nNext" gives "sentence here\nNext".
std::string flowedText(std::string_view tidy) {
    std::string out;
    std::size_t start = 0;
    bool paragraphStart = true;
    while (start <= tidy.size()) {
        auto end = tidy.find('\n', start);
        if (end == std::string_view::npos) end = tidy.size();
        const auto line = tidy.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {  // a blank line ends the paragraph
            if (!out.empty()) out.push_back('\n');
            paragraphStart = true;
            continue;
        }
        if (!paragraphStart) {
            // "senten-" + "ce" → "sentence"; "well-" + "Known" keeps its hyphen and its space.
            const bool hyphenated = out.size() >= 2 && out.back() == '-' &&
                                    std::isalpha(static_cast<unsigned char>(out[out.size() - 2])) &&
                                    std::islower(static_cast<unsigned char>(line.front()));
            // The hyphen is dropped only between a letter and a lowercase letter, so "3-" followed
            // by "4" gives "3- 4".
            if (hyphenated)
                out.pop_back();
            else
                out.push_back(' ');
        }
        out.append(line);
        paragraphStart = false;
    }
    return out;
}

// prepare runs before take so the picture work does not hold a pooled engine. The Return guard
// clears the engine and gives it back on every exit; prepared is declared first and so destroyed
// last, which keeps the Pix the engine was given alive while Clear runs.
std::string OcrService::recognize(Pix* image) {
    const auto prepared = prepare(image);
    auto engine = take();
    struct Return {
        OcrService& self;
        std::unique_ptr<tesseract::TessBaseAPI>& engine;
        ~Return() {
            engine->Clear();
            self.give(std::move(engine));
        }
    } giveBack{*this, engine};
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    engine->SetImage(prepared.pix.get());
    // GetUTF8Text returns an array the caller must delete[], hence unique_ptr<char[]>; a null
    // result counts as no text.
    std::unique_ptr<char[]> text(engine->GetUTF8Text());
    return text ? tidyText(text.get()) : std::string();
}

// Both decoders may throw ImageError before an engine is taken, so a malformed upload never waits
// on the pool.
std::string OcrService::recognizeDataUrl(std::string_view dataUrl) {
    const auto bytes = decodeDataUrl(dataUrl, _options.limits);
    const auto image = decodeImage(bytes, _options.limits);
    return recognize(image.get());
}

}  // namespace lumo::server::ocr
