#pragma once
// Google Translation v2, DeepL and LibreTranslate on loopback, answering as the vendors do:
// the same paths, headers, bodies, error shapes and statuses. One server carries the three,
// under /google, /deepl-free, /deepl-pro and /libre.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/router.h"
#include "http/server.h"

namespace lumo::server::test {

enum class VendorMode { Normal, Quota, Slow, Broken };

struct SeenRequest {
    std::string vendor;  // google, deepl-free, deepl-pro, libre
    http::Request request;
};

class FakeVendors {
public:
    FakeVendors();
    ~FakeVendors();

    std::string url(const std::string& vendor) const;  // e.g. http://127.0.0.1:PORT/google
    void stop();  // afterwards every URL refuses connections

    // Keys each vendor accepts; anything else is refused the vendor's way.
    std::string googleKey = "AIzaGoodKey";
    std::string deeplFreeKey = "deepl-good:fx";
    std::string deeplProKey = "deepl-pro-good";
    std::string libreKey;  // empty: the instance needs none
    std::atomic<bool> libreOffersVietnamese{true};

    void setMode(const std::string& vendor, VendorMode mode);
    std::vector<SeenRequest> seen() const;
    std::size_t translations(const std::string& vendor) const;  // translate calls that reached it

    // What each vendor answers for `text`: "<vendor>:" followed by the text.
    static std::string translated(const std::string& vendor, const std::string& text) { return vendor + ":" + text; }

private:
    VendorMode mode(const std::string& vendor) const;
    http::Router _router;
    std::unique_ptr<http::HttpServer> _server;
    std::uint16_t _port = 0;
    mutable std::mutex _mutex;
    std::vector<SeenRequest> _seen;
    std::vector<std::pair<std::string, VendorMode>> _modes;
};

}  // namespace lumo::server::test
