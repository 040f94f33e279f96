/*
 * Speaks just enough HTTP/1.1 over POSIX IPv4 sockets to drive the test server. HttpClient opens
 * one connection per request, asks the server to close it, and reads until end of stream before
 * handing the bytes to parse(). RawConnection keeps one socket open, so a test can send arbitrary
 * bytes and take back successive responses framed by Content-Length. Both store header names in
 * lower case through parse().
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lumo::server::test {

Json HttpResponse::json() const { return Json::parse(body); }

// A missing header gives an empty string. Names are stored lowercased, so callers must look up
// lowercase names.
std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string{} : it->second;
}

// Returns a default response when no blank line ends the head or the status line has no space, so
// a truncated reply does not throw here.
static HttpResponse parse(const std::string& data) {
    HttpResponse r;
    const auto headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) return r;
    const std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    const auto sp = statusLine.find(' ');
    if (sp == std::string::npos) return r;
    // The three characters after the first space are the code: "HTTP/1.1 404 Not Found" gives 404.
    r.status = std::stoi(statusLine.substr(sp + 1, 3));
    while (lineEnd != std::string::npos) {
        // start skips the CRLF just found. When no further CRLF exists, the rest of the head is
        // the last header line and the loop ends after it.
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        r.headers[name] = value;
    }
    r.body = data.substr(headEnd + 4);
    // Bytes beyond Content-Length are cut off; a shorter body is kept as it is, since min never
    // grows it.
    if (auto it = r.headers.find("content-length"); it != r.headers.end())
        r.body.resize(std::min<std::size_t>(r.body.size(), std::stoul(it->second)));
    return r;
}

RawConnection::RawConnection(std::uint16_t port) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0) throw std::runtime_error("socket");
    // The 10-second receive timeout makes a reply that never comes end recv with an error, so
    // next() returns an empty response instead of hanging.
    timeval timeout{10, 0};
    ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each send() its own packet
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(_fd);
        throw std::runtime_error("connect");
    }
}

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

// Loops over partial sends. MSG_NOSIGNAL makes a write to a closed socket return an error instead
// of raising SIGPIPE, and on any error the rest is dropped without notice.
void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Bytes read past one response stay in _pending, so pipelined replies that arrive together are
// returned one per call. The head is found first, then reading continues until Content-Length
// bytes follow it, or 0 bytes if that header is absent. Reaching end of stream or the timeout
// first yields an empty response.
HttpResponse RawConnection::next() {
    char buf[65536];
    auto readMore = [&] {
        const auto n = ::recv(_fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        _pending.append(buf, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    while ((headEnd = _pending.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) return {};
    auto head = parse(_pending.substr(0, headEnd + 4));
    const auto lengthText = head.header("content-length");
    const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
    while (_pending.size() < headEnd + 4 + length)
        if (!readMore()) return {};
    head.body = _pending.substr(headEnd + 4, length);
    _pending.erase(0, headEnd + 4 + length);
    return head;
}

// True only when nothing is buffered and recv reports end of stream. On an open, silent connection
// recv waits out the receive timeout and the result is false.
bool RawConnection::closedByServer() {
    char c;
    return _pending.empty() && ::recv(_fd, &c, 1, 0) == 0;
}

// A failed connect returns an empty response instead of throwing. The reply is read until the
// server closes or 30 seconds pass, which relies on the Connection: close header that request()
// sends.
HttpResponse HttpClient::raw(const std::string& bytes) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(_port);
    ::inet_pton(AF_INET, _host.c_str(), &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early (oversized body); still read what it said
        sent += static_cast<std::size_t>(n);
    }
    std::string data;
    char buf[65536];
    while (true) {
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse(data);
}

// Connection: close lets raw() treat end of stream as the end of the response. Authorization is
// added only for a non-empty token, and Content-Length counts the dumped body's bytes.
HttpResponse HttpClient::request(const std::string& method, const std::string& path,
                                 const std::optional<std::string>& body, const std::string& token,
                                 const std::vector<std::pair<std::string, std::string>>& headers) const {
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: " + _host + "\r\nConnection: close\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    if (body) {
        req += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body->size()) +
               "\r\n\r\n" + *body;
    } else {
        req += "\r\n";
    }
    return raw(req);
}

HttpResponse HttpClient::get(const std::string& path, const std::string& token) const {
    return request("GET", path, std::nullopt, token);
}
HttpResponse HttpClient::del(const std::string& path, const std::string& token) const {
    return request("DELETE", path, std::nullopt, token);
}
HttpResponse HttpClient::post(const std::string& path, const Json& body, const std::string& token) const {
    return request("POST", path, body.dump(), token);
}
HttpResponse HttpClient::put(const std::string& path, const Json& body, const std::string& token) const {
    return request("PUT", path, body.dump(), token);
}
HttpResponse HttpClient::patch(const std::string& path, const Json& body, const std::string& token) const {
    return request("PATCH", path, body.dump(), token);
}

}  // namespace lumo::server::test
