/*
 * Makes test pictures of text by running ImageMagick's convert as a child process and reading back
 * the encoded file, and Base64-encodes bytes with libsodium. renderText sizes the canvas from the
 * text when no size is given, writes to a uniquely named temporary file, and deletes the file
 * after reading it.
 */
#include "support/render.h"

#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace lumo::server::test {

std::string renderText(const TextPicture& p) {
    std::size_t lines = 1, longest = 0, current = 0;
    for (char c : p.text) {
        if (c == '\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    // Canvas size from the text: "Hello" at 16 px is 5 characters on 1 line, so the width is
    // 5*16*6/10+48 = 96 and the height is 1*16*3/2+16*2 = 56.
    const int width = p.width ? p.width : static_cast<int>(longest) * p.px * 6 / 10 + 48;
    const int height = p.height ? p.height : static_cast<int>(lines) * p.px * 3 / 2 + p.px * 2;
    // The process id keeps parallel test processes apart, and the counter keeps successive calls
    // in one process apart.
    static int counter = 0;
    const auto out = std::filesystem::temp_directory_path() /
                     ("lumo-render-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "." + p.format);
    // Arguments passed as they are, no shell: the text needs no quoting.
    std::vector<std::string> args{"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                  "xc:" + p.bg, "-font", "DejaVu-Sans", "-pointsize", std::to_string(p.px),
                                  "-fill", p.fg, "-annotate", "+16+" + std::to_string(p.px * 3 / 2),
                                  p.text, p.format + ":" + out.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for convert; if it cannot be started, the empty string tells the
    // caller there is no picture.
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A convert that was killed or exited non-zero also yields the empty string, and the output
    // file is not read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    return bytes;
}

std::string base64(const std::string& bytes) {
    // The encoded length includes a terminating NUL: 3 input bytes give 4 characters plus the NUL,
    // so 5, and empty input gives a length of 1.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

}  // namespace lumo::server::test
