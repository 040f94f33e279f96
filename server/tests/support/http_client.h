#pragma once
// A tiny blocking HTTP/1.1 client over a plain socket, one connection per request.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumo::server::test {

using Json = nlohmann::json;

struct HttpResponse {
    int status = 0;  // 0: no answer (connection closed or refused)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    Json json() const;  // throws when the body is not JSON
    std::string header(const std::string& name) const;
};

// One kept-alive connection: bytes go out exactly as given, answers are read one at a time.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);  // throws when it cannot connect
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes);
    // The next answer (its body by Content-Length); status 0 when the server closed first.
    HttpResponse next();
    // True when the server closes the connection without sending anything more.
    bool closedByServer();

private:
    int _fd = -1;
    std::string _pending;
};

class HttpClient {
public:
    explicit HttpClient(std::uint16_t port, std::string host = "127.0.0.1") : _host(std::move(host)), _port(port) {}

    HttpResponse request(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                         const std::string& token = {},
                         const std::vector<std::pair<std::string, std::string>>& headers = {}) const;
    HttpResponse get(const std::string& path, const std::string& token = {}) const;
    HttpResponse del(const std::string& path, const std::string& token = {}) const;
    HttpResponse post(const std::string& path, const Json& body, const std::string& token = {}) const;
    HttpResponse put(const std::string& path, const Json& body, const std::string& token = {}) const;
    HttpResponse patch(const std::string& path, const Json& body, const std::string& token = {}) const;
    // Sends the bytes as they are and reads the answer.
    HttpResponse raw(const std::string& bytes) const;

private:
    std::string _host;
    std::uint16_t _port;
};

}  // namespace lumo::server::test
