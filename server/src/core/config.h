#pragma once
// Settings of one server instance that domains may read.

#include <string>

namespace lumo::server {

using UserId = long long;

// The server's own translation engine credentials (from the environment).
struct EngineKeys {
    std::string deepl;
    std::string google;
    std::string libretranslateUrl;
    std::string libretranslateKey;  // the instance's api_key, when it asks for one
    // Vendor addresses, settings so tests can point them at fakes on loopback.
    std::string googleUrl = "https://translation.googleapis.com";
    std::string deeplFreeUrl = "https://api-free.deepl.com";
    std::string deeplProUrl = "https://api.deepl.com";
};

}  // namespace lumo::server
