#pragma once
// From the data URL a client sends to a grey, dark-on-light picture sized for Tesseract.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct Pix;

namespace lumo::server::ocr {

struct PixDeleter {
    void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct ImageLimits {
    std::size_t maxBytes = 12u * 1024 * 1024;  // decoded
    std::uint64_t maxPixels = 25'000'000;
};

// 400 invalid_image or 413 image_too_large, thrown before any pixel is decoded where possible.
class ImageError : public std::runtime_error {
public:
    ImageError(int status, const char* code) : std::runtime_error(code), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

// "data:<any type>;base64,<bytes>" → the bytes. The declared type is not trusted (pictures
// from a file chooser are all labelled JPEG), the bytes' own signature decides later.
std::string decodeDataUrl(std::string_view dataUrl, const ImageLimits& limits);

// PNG or JPEG bytes → a picture; anything else is invalid_image. Checks the size in the
// header before decoding.
PixPtr decodeImage(const std::string& bytes, const ImageLimits& limits);

struct Prepared {
    PixPtr pix;
    bool inverted = false;
    int scale = 1;
};

// Grey; light text on a dark background turned dark on light; ×2 when the letters are small
// (Tesseract's LSTM misreads fonts of 10 px and below); a margin of the background's shade.
Prepared prepare(Pix* image);

// The median height of the letter-sized blobs, in pixels; 0 when there are none.
int typicalGlyphHeight(Pix* grey8DarkOnLight);

}  // namespace lumo::server::ocr
