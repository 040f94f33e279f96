#pragma once
// Adapters for the outside translation engines, English to Vietnamese. Each one speaks its
// vendor's wire format and maps the vendor's failures to EngineError; the choice between
// engines and the fallback order live in Translator.

#include <chrono>
#include <stdexcept>
#include <string>

namespace lumo::server::translate {

enum class Failure {
    KeyRejected,  // the vendor refused the key: the learner or operator must change it
    Quota,        // the key is fine but its quota or rate limit is used up
    Unavailable,  // unreachable, timed out, or an answer we cannot read
};

class EngineError : public std::runtime_error {
public:
    EngineError(Failure failure, const std::string& what) : std::runtime_error(what), _failure(failure) {}
    Failure failure() const { return _failure; }

private:
    Failure _failure;
};

class RemoteEngine {
public:
    virtual ~RemoteEngine() = default;
    virtual const char* id() const = 0;
    // Throws EngineError; never answers an empty text as a success.
    virtual std::string translate(const std::string& text, const std::string& key) const = 0;
};

// Google Cloud Translation v2. `baseUrl` without a trailing slash, e.g. https://translation.googleapis.com.
class GoogleEngine : public RemoteEngine {
public:
    GoogleEngine(std::string baseUrl, std::chrono::milliseconds timeout)
        : _baseUrl(std::move(baseUrl)), _timeout(timeout) {}
    const char* id() const override { return "google"; }
    std::string translate(const std::string& text, const std::string& key) const override;

private:
    std::string _baseUrl;
    std::chrono::milliseconds _timeout;
};

// DeepL API v2; keys ending in ":fx" belong to the free plan and its own host.
class DeepLEngine : public RemoteEngine {
public:
    DeepLEngine(std::string freeUrl, std::string proUrl, std::chrono::milliseconds timeout)
        : _freeUrl(std::move(freeUrl)), _proUrl(std::move(proUrl)), _timeout(timeout) {}
    const char* id() const override { return "deepl"; }
    std::string translate(const std::string& text, const std::string& key) const override;
    static bool isFreeKey(const std::string& key);

private:
    std::string _freeUrl;
    std::string _proUrl;
    std::chrono::milliseconds _timeout;
};

// A self-hosted LibreTranslate; `key` is the instance's api_key, often empty.
class LibreTranslateEngine : public RemoteEngine {
public:
    LibreTranslateEngine(std::string url, std::chrono::milliseconds timeout) : _url(std::move(url)), _timeout(timeout) {}
    const char* id() const override { return "libretranslate"; }
    std::string translate(const std::string& text, const std::string& key) const override;
    // GET /languages lists English with Vietnamese among its targets. Throws EngineError
    // when the instance cannot be reached within `limit`.
    bool offersEnglishToVietnamese(std::chrono::milliseconds limit) const;

private:
    std::string _url;
    std::chrono::milliseconds _timeout;
};

// Strips one trailing slash so "http://host/" and "http://host" build the same paths.
std::string withoutTrailingSlash(std::string url);

}  // namespace lumo::server::translate
