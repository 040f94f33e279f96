#include "web/routes.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace lumo::server::web {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxName = 128;

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".wav", "audio/wav"},
    {".woff2", "font/woff2"},
    {".webmanifest", "application/manifest+json"},
}};

bool plainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    return std::move(buf).str();
}

}  // namespace

std::optional<std::string> contentTypeFor(std::string_view name) {
    if (name.empty() || name.size() > kMaxName) return std::nullopt;
    // A leading letter or digit keeps out hidden files and "..".
    const char first = name.front();
    if (first == '.' || first == '-' || first == '_') return std::nullopt;
    for (char c : name)
        if (!plainChar(c)) return std::nullopt;
    if (name.find("..") != std::string_view::npos) return std::nullopt;
    for (const auto& [ext, type] : kTypes)
        if (name.size() > ext.size() && name.ends_with(ext)) return std::string(type);
    return std::nullopt;
}

void registerRoutes(http::Router& router, const Context& ctx) {
    const fs::path folder = ctx.shareDir / "web";
    router.get("/lumo/web/:file", [folder](const http::Request& request) {
        // The parameter is already percent-decoded, so "%2F" or "%2e%2e" are checked here too.
        const std::string& name = request.param("file");
        const auto type = contentTypeFor(name);
        if (!type) throw http::NotFound();
        const fs::path path = folder / name;
        std::error_code ec;
        // A link inside the folder that points elsewhere is not followed.
        if (fs::is_symlink(fs::symlink_status(path, ec)) || !fs::is_regular_file(path, ec)) throw http::NotFound();
        auto bytes = readFile(path);
        if (!bytes) throw http::NotFound();
        auto response = http::Response::binary(std::move(*bytes), *type);
        // Short enough that an updated page reaches learners the same day.
        response.headers.emplace_back("Cache-Control", "public, max-age=3600");
        response.headers.emplace_back("X-Content-Type-Options", "nosniff");
        return response;
    });
}

}  // namespace lumo::server::web
