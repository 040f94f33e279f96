#pragma once
// Strict reading of a JSON request body: anything malformed or of the wrong type throws
// BadRequest, which the router answers with 400.

#include <optional>
#include <string_view>
#include <string>

#include "http/message.h"

namespace lumo::server::http {

// Nesting a request may use. A learner's data is a few levels deep; a deeper value would
// only cost stack when it is later copied or written out.
inline constexpr int kMaxJsonDepth = 16;

// Parses JSON text of any type; malformed or nested deeper than kMaxJsonDepth throws BadRequest.
Json parseJson(std::string_view text);

class JsonBody {
public:
    explicit JsonBody(const Request& request);  // the body must be a JSON object
    explicit JsonBody(Json value);

    bool has(const std::string& key) const { return _value.contains(key); }
    bool isNull(const std::string& key) const { return has(key) && _value.at(key).is_null(); }

    std::string requiredString(const std::string& key) const;
    std::optional<std::string> optionalString(const std::string& key) const;  // null counts as absent
    long long requiredInt(const std::string& key) const;
    std::optional<long long> optionalInt(const std::string& key) const;
    bool optionalBool(const std::string& key, bool fallback) const;
    const Json& raw() const { return _value; }

private:
    Json _value;
};

}  // namespace lumo::server::http
