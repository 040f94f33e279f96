#include "dict/routes.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "dict/address_limiter.h"
#include "dict/dictionary.h"
#include "http/auth_guard.h"

namespace lumo::server::dict {

namespace {

constexpr Millis kMinute = 60 * 1000;
// Cached recordings are cheap; a new one costs a synthesis, so those are limited harder.
constexpr std::size_t kRequestsPerMinute = 300;
constexpr std::size_t kRendersPerMinute = 30;

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    return std::move(buf).str();
}

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    router.get("/v1/dictionary/lookup", [&ctx](const http::Request& request) {
        http::requireUser(request, ctx);
        const auto word = request.query("word");
        if (!word || normaliseWord(*word).empty()) throw http::BadRequest("missing_word");
        const auto rich = request.query("richVi");
        const bool richVi = rich && (*rich == "1" || *rich == "true");
        return http::Response::json({{"entry", ctx.dictionary.lookup(*word, richVi)}});
    });

    auto requests = std::make_shared<AddressLimiter>(kRequestsPerMinute, kMinute);
    auto renders = std::make_shared<AddressLimiter>(kRendersPerMinute, kMinute);
    router.get("/v1/audio/us/:file", [&ctx, requests, renders](const http::Request& request) {
        const Millis now = ctx.clock.now();
        if (!requests->allow(request.remoteAddress, now)) throw http::HttpError(429, "rate_limited");
        const std::string& file = request.param("file");
        constexpr std::string_view ext = ".wav";
        if (file.size() <= ext.size() || !file.ends_with(ext)) throw http::NotFound();
        // The word becomes a file name: audioWord lets through letters, apostrophes, hyphens and
        // inner spaces only, so no path can be built from it.
        const auto word = audioWord(std::string_view(file).substr(0, file.size() - ext.size()));
        if (!word) throw http::BadRequest("invalid_word");
        // Only words we know are rendered, so strangers cannot fill the disk with recordings.
        if (!ctx.dictionary.speakable(*word)) throw http::NotFound();
        AudioCache& audio = ctx.dictionary.audio();
        if (!audio.cached(*word) && !renders->allow(request.remoteAddress, now))
            throw http::HttpError(429, "rate_limited");
        const auto path = audio.wavFor(*word);
        if (!path) throw http::HttpError(503, "audio_unavailable");
        auto bytes = readFile(*path);
        if (!bytes) throw http::HttpError(503, "audio_unavailable");
        auto response = http::Response::binary(std::move(*bytes), "audio/wav");
        response.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return response;
    });
}

}  // namespace lumo::server::dict
