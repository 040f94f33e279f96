#include "ocr/image.h"

#include <leptonica/allheaders.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace lumo::server::ocr {

void PixDeleter::operator()(Pix* p) const {
    if (p) pixDestroy(&p);
}

namespace {

// The median blob is about a lower-case letter: 6 px is an 11 px font. Tesseract misreads
// 1.5–2.5 % of the characters of 10 px text as it is and none at twice the size.
constexpr int kSmallGlyph = 6;
constexpr int kMargin = 16;
constexpr std::uint64_t kMaxUpscaledPixels = 16'000'000;

PixPtr owned(Pix* p) { return PixPtr(p); }

bool isPng(const std::string& b) { return b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }
bool isJpeg(const std::string& b) {
    return b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
           static_cast<unsigned char>(b[2]) == 0xFF;
}

}  // namespace

std::string decodeDataUrl(std::string_view url, const ImageLimits& limits) {
    if (!url.starts_with("data:")) throw ImageError(400, "invalid_image");
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) throw ImageError(400, "invalid_image");
    const auto header = url.substr(5, comma - 5);
    if (!header.ends_with(";base64")) throw ImageError(400, "invalid_image");
    const auto payload = url.substr(comma + 1);
    // Base64 grows data by 4/3: refuse what cannot fit before decoding it.
    if (payload.size() / 4 * 3 > limits.maxBytes + 3) throw ImageError(413, "image_too_large");
    std::string out(payload.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING}) {
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), payload.data(),
                              payload.size(), " \r\n\t", &length, &end, variant) == 0 &&
            end == payload.data() + payload.size())
            break;
        length = 0;
        end = nullptr;
    }
    if (end != payload.data() + payload.size() || length == 0) throw ImageError(400, "invalid_image");
    out.resize(length);
    if (out.size() > limits.maxBytes) throw ImageError(413, "image_too_large");
    return out;
}

PixPtr decodeImage(const std::string& bytes, const ImageLimits& limits) {
    if (!isPng(bytes) && !isJpeg(bytes)) throw ImageError(400, "invalid_image");
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
        throw ImageError(400, "invalid_image");
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > limits.maxPixels)
        throw ImageError(413, "image_too_large");
    auto pix = owned(pixReadMem(data, bytes.size()));
    if (!pix) throw ImageError(400, "invalid_image");
    return pix;
}

int typicalGlyphHeight(Pix* grey) {
    auto binary = owned(pixThresholdToBinary(grey, 128));
    if (!binary) return 0;
    BOXA* boxes = pixConnCompBB(binary.get(), 8);
    if (!boxes) return 0;
    std::vector<int> heights;
    const l_int32 n = boxaGetCount(boxes);
    const int imageH = pixGetHeight(grey);
    for (l_int32 i = 0; i < n; ++i) {
        l_int32 x, y, bw, bh;
        if (boxaGetBoxGeometry(boxes, i, &x, &y, &bw, &bh) != 0) continue;
        // Specks, rules and frames are not letters.
        if (bh < 3 || bh > imageH / 2 || bw > 8 * bh) continue;
        heights.push_back(bh);
    }
    boxaDestroy(&boxes);
    if (heights.empty()) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

Prepared prepare(Pix* image) {
    Prepared out;
    PixPtr flat;
    if (pixGetDepth(image) == 32 && pixGetSpp(image) == 4) {
        flat = owned(pixAlphaBlendUniform(image, 0xffffff00));  // transparent → white
        image = flat.get();
    }
    auto grey = owned(pixConvertTo8(image, 0));
    if (!grey) throw std::runtime_error("cannot convert the picture to grey");

    // Text covers less of a picture than its background does: the median is the background.
    l_float32 median = 255;
    pixGetRankValueMasked(grey.get(), nullptr, 0, 0, 1, 0.5, &median, nullptr);
    if (median < 128) {
        pixInvert(grey.get(), grey.get());
        out.inverted = true;
        median = 255 - median;
    }

    const int glyph = typicalGlyphHeight(grey.get());
    const auto pixels = static_cast<std::uint64_t>(pixGetWidth(grey.get())) * pixGetHeight(grey.get());
    if (glyph > 0 && glyph <= kSmallGlyph && pixels * 4 <= kMaxUpscaledPixels) {
        if (auto scaled = owned(pixScaleGrayLI(grey.get(), 2.0f, 2.0f))) {
            grey = std::move(scaled);
            out.scale = 2;
        }
    }
    // The margin takes the background's shade: a white frame around a grey picture reads as
    // a picture region to the layout analysis, and its text is then skipped.
    const auto shade = static_cast<l_uint32>(std::clamp(median, 0.0f, 255.0f));
    out.pix = owned(pixAddBorder(grey.get(), kMargin * out.scale, shade));
    if (!out.pix) throw std::runtime_error("cannot pad the picture");
    return out;
}

}  // namespace lumo::server::ocr
