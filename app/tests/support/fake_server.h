#pragma once
// A real HTTP/1.1 server on loopback for client tests. Answers are scripted
// per method and path; every request is recorded as it arrived.
//
//   FakeServer server;
//   server.on("POST", "/v1/auth/login").reply(401, R"({"error":"2fa_required"})");
//   server.on("GET", "/v1/vocab").reply(200, R"({"items":[]})").delay(300ms);
//   Api client(server.baseUrl(), ...);           // "http://127.0.0.1:<port>/v1"
//   ... server.requests().last().json() ...
//
// A route given without a query matches that path with any query; one given
// with a query matches only that exact query. A later on() for the same
// method and route replaces the earlier one. Unmatched requests get 404
// {"error":"not_found"}.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;

namespace lumo::test {

struct RecordedRequest {
    QByteArray method;
    QString path; // as sent, with the query: "/v1/dictionary/lookup?word=look+up"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive); isNull() when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QString pathWithoutQuery() const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

// What the server sends back for one request.
struct FakeReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool drop = false; // close the connection without answering
};

class FakeRoute {
public:
    // Content-Type defaults to application/json (no charset) when a body is given.
    FakeRoute& reply(int status, const QByteArray& body = {});
    FakeRoute& header(const QByteArray& name, const QByteArray& value);
    // Replaces the Content-Type; an empty value sends none at all.
    FakeRoute& contentType(const QByteArray& value);
    FakeRoute& delay(std::chrono::milliseconds wait);
    // The connection is closed as soon as the request has arrived.
    FakeRoute& drop();
    // Computes the answer from the request (overrides reply()).
    FakeRoute& handle(std::function<FakeReply(const RecordedRequest&)> handler);

    // Requests this route has answered.
    int hits() const { return _hits; }

private:
    friend class FakeServer;
    FakeReply _reply;
    bool _contentTypeSet = false;
    std::function<FakeReply(const RecordedRequest&)> _handler;
    int _hits = 0;
};

class FakeServer : public QObject {
    Q_OBJECT
public:
    explicit FakeServer(QObject* parent = nullptr);
    ~FakeServer() override;

    // "http://127.0.0.1:<port>/v1"
    QString baseUrl() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;
    quint16 port() const;

    FakeRoute& on(const QByteArray& method, const QString& path);

    const QList<RecordedRequest>& requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }
    // TCP connections accepted so far (to check that keep-alive reuses them).
    int connections() const { return _connections; }

    // A base URL on loopback where nothing listens: connecting is refused.
    static QString refusedBaseUrl();

private:
    struct Connection;
    void _accept();
    void _read(Connection* connection);
    void _answer(Connection* connection, const RecordedRequest& request);
    void _write(Connection* connection, const FakeReply& reply, bool close);
    FakeRoute* _route(const RecordedRequest& request);

    QTcpServer _server;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> _live;
    QList<QPair<QPair<QByteArray, QString>, std::shared_ptr<FakeRoute>>> _routes;
    QList<RecordedRequest> _requests;
    int _connections = 0;
};

} // namespace lumo::test
