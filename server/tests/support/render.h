#pragma once
// Pictures of text made at run time by ImageMagick's convert with DejaVu Sans, for OCR tests.

#include <string>

namespace lumo::server::test {

struct TextPicture {
    std::string text;     // may hold "\n" for several lines
    int px = 16;          // font size in pixels
    std::string fg = "black";
    std::string bg = "white";
    std::string format = "png";  // png, jpeg, gif
    int width = 0;   // 0: fits the longest line
    int height = 0;  // 0: fits the lines
};

// The encoded picture; empty when convert failed.
std::string renderText(const TextPicture& picture);

// Standard Base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace lumo::server::test
