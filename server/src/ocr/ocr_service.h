#pragma once
// Text recognition with Tesseract's English LSTM model. Initialising an engine costs about
// 150 ms, so initialised engines are kept in a bounded pool, one per server worker at most;
// a request waits for a free one instead of starting more.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ocr/image.h"

namespace tesseract {
class TessBaseAPI;
}

namespace lumo::server::ocr {

// The English model could not be loaded: the service cannot read anything until it is installed.
class OcrUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OcrOptions {
    std::size_t engines = 2;  // the pool's bound
    std::string tessdata;     // empty: Tesseract's own default (TESSDATA_PREFIX or the package's)
    std::string language = "eng";
    ImageLimits limits;
    std::function<void(const std::string&)> log;  // null: silent
};

class OcrService {
public:
    explicit OcrService(OcrOptions options);
    ~OcrService();
    OcrService(const OcrService&) = delete;
    OcrService& operator=(const OcrService&) = delete;

    // The recognised text, lines kept, trimmed; "" when nothing was read. Throws ImageError,
    // or OcrUnavailable when Tesseract's model is missing.
    std::string recognizeDataUrl(std::string_view dataUrl);
    std::string recognize(Pix* image);

    std::size_t initialisedEngines() const;

private:
    struct Lease;
    std::unique_ptr<tesseract::TessBaseAPI> take();
    void give(std::unique_ptr<tesseract::TessBaseAPI> engine);

    OcrOptions _options;
    mutable std::mutex _mutex;
    std::condition_variable _freed;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> _idle;
    std::size_t _created = 0;
};

// What Tesseract gives back, tidied: no form feed, no trailing spaces, no runs of blank lines.
std::string tidyText(std::string_view raw);

// The recognised lines of each paragraph joined into one line, a word hyphenated across a
// line end made whole again: engines translate a sentence cut by a line break as two.
std::string flowedText(std::string_view tidy);

}  // namespace lumo::server::ocr
