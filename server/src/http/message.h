#pragma once
// The server's own view of a request and an answer, independent of the HTTP library.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::server::http {

using Json = nlohmann::json;

// Thrown by handlers; turned into {"error": code} with this status in one place.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, std::string code, std::vector<std::pair<std::string, std::string>> headers = {})
        : std::runtime_error(code), _status(status), _code(std::move(code)), _headers(std::move(headers)) {}
    int status() const { return _status; }
    const std::string& code() const { return _code; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return _headers; }

private:
    int _status;
    std::string _code;
    std::vector<std::pair<std::string, std::string>> _headers;  // e.g. Retry-After
};

class BadRequest : public HttpError {
public:
    explicit BadRequest(std::string code = "bad_request") : HttpError(400, std::move(code)) {}
};

class NotFound : public HttpError {
public:
    explicit NotFound(std::string code = "not_found") : HttpError(404, std::move(code)) {}
};

class Unauthorized : public HttpError {
public:
    explicit Unauthorized(std::string code = "unauthorized") : HttpError(401, std::move(code)) {}
};

struct Request {
    int route = -1;      // index of the matched route (Router::routeNames), set by dispatch
    std::string method;  // "GET", "POST", …
    std::string path;    // percent-decoding is per segment, see param()
    std::string rawQuery;
    std::string body;
    std::string remoteAddress;
    std::vector<std::pair<std::string, std::string>> headers;     // names in lower case
    std::vector<std::pair<std::string, std::string>> queryItems;  // decoded
    std::vector<std::pair<std::string, std::string>> params;      // decoded path parameters

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
    std::optional<std::string> query(std::string_view name) const;
    // Absent → nullopt; present but not a whole number → 400 bad_request.
    std::optional<long long> queryInt(std::string_view name) const;
    // A parameter of the matched route ("/v1/vocab/:id" → param("id")).
    const std::string& param(std::string_view name) const;
    // param(name) as a whole number; otherwise 404 not_found (no such resource).
    long long paramId(std::string_view name) const;
};

struct Response {
    int status = 200;
    Json body = Json::object();
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> bytes;  // sent instead of `body` when set (recordings, images)
    std::string contentType;           // for `bytes`

    static Response json(Json body, int status = 200) { return Response{status, std::move(body), {}, {}, {}}; }
    static Response binary(std::string bytes, std::string contentType) {
        return Response{200, Json::object(), {}, std::move(bytes), std::move(contentType)};
    }
    // A body already written as JSON text (see JsonWriter).
    static Response rawJson(std::string text, int status = 200) {
        return Response{status, Json::object(), {}, std::move(text), "application/json; charset=utf-8"};
    }
    static Response ok() { return json({{"ok", true}}); }
    static Response error(int status, const std::string& code) { return json({{"error", code}}, status); }
    static Response error(const HttpError& e) {
        auto r = error(e.status(), e.code());
        r.headers = e.headers();
        return r;
    }
};

// "%41b+c" → "Ab c" when plusIsSpace; nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
// Parses "a=1&b=x%20y"; throws BadRequest on malformed escapes.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

}  // namespace lumo::server::http
