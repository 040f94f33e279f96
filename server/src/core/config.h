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
};

}  // namespace lumo::server
