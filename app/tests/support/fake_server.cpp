/*
 * A small HTTP/1.1 server on the loopback interface that records every request and answers it from
 * routes set up with on(). Each accepted socket gets a Connection with its own read buffer. _read
 * takes complete requests (headers plus Content-Length bytes) off that buffer, adds them to the
 * request list and hands each one to _answer. _answer picks a route, builds the reply and either
 * writes it at once through _write, drops the socket, or delays it. While a delayed reply is
 * pending, the connection is marked busy, so later pipelined requests stay in the buffer until the
 * timer fires and reading resumes.
 */
#include "support/fake_server.h"

#include <utility>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumo::test {

namespace {

QByteArray reasonPhrase(int status)
{
    // Only the phrase after the status code depends on this table; any unlisted code gets the
    // placeholder phrase "Status" and keeps its number.
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// ---- requests -------------------------------------------------------------

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // The name is matched without regard to case and the first match wins. A header that is
    // present but null comes back as an empty, non-null array, so hasHeader() can tell it apart
    // from an absent one, which returns null.
    for (const auto& [key, value] : headers)
        if (sameName(key, name))
            return value.isNull() ? QByteArray("") : value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const { return !header(name).isNull(); }

// Everything before the first '?', so "/v1/vocab?page=2" becomes "/v1/vocab"; a path without '?'
// is returned whole.
QString RecordedRequest::pathWithoutQuery() const { return path.section(u'?', 0, 0); }

// A body that is not valid JSON, or not an object, yields an empty object.
QJsonObject RecordedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

// ---- routes ---------------------------------------------------------------

FakeRoute& FakeRoute::reply(int status, const QByteArray& body)
{
    _reply.status = status;
    _reply.body = body;
    return *this;
}

FakeRoute& FakeRoute::header(const QByteArray& name, const QByteArray& value)
{
    // Content-Type always goes through contentType(), so a reply never carries two of them.
    if (sameName(name, "Content-Type"))
        return contentType(value);
    _reply.headers.emplaceBack(name, value);
    return *this;
}

FakeRoute& FakeRoute::contentType(const QByteArray& value)
{
    // The flag is set even for an empty value, which turns off the automatic JSON type in _answer:
    // contentType("") sends a reply with no Content-Type at all.
    _contentTypeSet = true;
    _reply.headers.removeIf([](const auto& h) { return sameName(h.first, "Content-Type"); });
    if (!value.isEmpty())
        _reply.headers.emplaceBack("Content-Type", value);
    return *this;
}

FakeRoute& FakeRoute::delay(std::chrono::milliseconds wait)
{
    _reply.delay = wait;
    return *this;
}

FakeRoute& FakeRoute::drop()
{
    _reply.drop = true;
    return *this;
}

FakeRoute& FakeRoute::handle(std::function<FakeReply(const RecordedRequest&)> handler)
{
    _handler = std::move(handler);
    return *this;
}

// ---- server ---------------------------------------------------------------

struct FakeServer::Connection {
    // QPointer becomes null once the socket is deleted, which every use below checks.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool busy = false; // an answer is pending; later requests wait their turn
};

FakeServer::FakeServer(QObject* parent) : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &FakeServer::_accept);
    // Port 0 lets the system choose a free port; port() reports the one it picked.
    if (!_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeServer: cannot listen on loopback: %s", qPrintable(_server.errorString()));
}

FakeServer::~FakeServer()
{
    _server.close();
    // _live is emptied before the loop, so the disconnected handlers that abort() may trigger
    // remove from an empty map instead of the one being iterated.
    const auto live = std::exchange(_live, {});
    for (auto it = live.begin(); it != live.end(); ++it)
        if (it.value()->socket)
            it.value()->socket->abort();
}

quint16 FakeServer::port() const { return _server.serverPort(); }

QString FakeServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString FakeServer::baseUrl() const { return origin() + QStringLiteral("/v1"); }

// Opens a listener on a free port and closes it at once, giving a URL on which nothing is
// listening right after the call; another process could still take the port later.
QString FakeServer::refusedBaseUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

FakeRoute& FakeServer::on(const QByteArray& method, const QString& path)
{
    // The method is upper-cased so "get" and "GET" name the same route. Calling on() again with
    // the same method and path removes the old route, which destroys it, so a reference returned
    // earlier must not be used afterwards.
    const QPair<QByteArray, QString> key{method.toUpper(), path};
    _routes.removeIf([&](const auto& entry) { return entry.first == key; });
    auto route = std::make_shared<FakeRoute>();
    _routes.append({key, route});
    return *route;
}

FakeRoute* FakeServer::_route(const RecordedRequest& request)
{
    // An exact path-and-query route wins over a path-only one.
    FakeRoute* pathOnly = nullptr;
    for (const auto& [key, route] : _routes) {
        if (key.first != request.method)
            continue;
        // A route whose path includes a query matches only that exact query, and it is returned at
        // once.
        if (key.second == request.path)
            return route.get();
        // A route without '?' matches any query on its path, but only if no exact route comes up
        // in the loop.
        if (!key.second.contains(u'?') && key.second == request.pathWithoutQuery())
            pathOnly = route.get();
    }
    return pathOnly;
}

void FakeServer::_accept()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_connections;
        // Parenting to the server means any socket still open is deleted along with it.
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        _live.insert(socket, connection);
        std::weak_ptr<Connection> weak = connection;
        // The weak pointer keeps a late readyRead from reaching a Connection that has already been
        // removed from _live.
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            if (auto live = weak.lock())
                _read(live.get());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _live.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeServer::_read(Connection* connection)
{
    // Keep the connection alive while handling it, even if the peer goes.
    auto keep = _live.value(connection->socket);
    if (!keep || !connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    // The loop answers pipelined requests one after another, and stops while a delayed reply is
    // pending or once the socket is no longer connected.
    while (!connection->busy && connection->socket
           && connection->socket->state() == QAbstractSocket::ConnectedState) {
        const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines are split on '\n' and trimmed afterwards, which also removes the '\r' of each
        // CRLF.
        const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        // A request line without exactly method, target and version aborts the connection rather
        // than guessing.
        if (start.size() != 3) {
            connection->socket->abort();
            return;
        }
        RecordedRequest request;
        request.method = start[0];
        request.path = QString::fromLatin1(start[1]);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or that start with one, are skipped.
            if (colon > 0)
                request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        // A missing Content-Length reads as 0, so the request has no body. For example, with the
        // blank line found at offset 100 and a length of 20, the request is complete only once the
        // buffer holds 124 bytes.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (connection->buffer.size() < end + 4 + length)
            return; // the body is still on its way
        request.body = connection->buffer.mid(end + 4, length);
        // Only this request's bytes are removed; anything after them is kept for the next turn of
        // the loop.
        connection->buffer.remove(0, end + 4 + length);
        _requests.append(request);
        _answer(connection, request);
    }
}

void FakeServer::_answer(Connection* connection, const RecordedRequest& request)
{
    FakeReply reply;
    if (FakeRoute* route = _route(request)) {
        ++route->_hits;
        if (route->_handler) {
            // A handler replaces the static reply completely, including its headers, delay and
            // drop.
            reply = route->_handler(request);
        } else {
            reply = route->_reply;
            // JSON is the default type only for a non-empty body on a route that never set its
            // Content-Type.
            if (!route->_contentTypeSet && !reply.body.isEmpty())
                reply.headers.emplaceBack("Content-Type", "application/json");
        }
    } else {
        // Requests with no matching route still get recorded and answered, with a JSON 404.
        reply.status = 404;
        reply.body = R"({"error":"not_found"})";
        reply.headers.emplaceBack("Content-Type", "application/json");
    }

    // Drop closes the socket without any reply, which the client sees as a connection error.
    if (reply.drop) {
        connection->socket->abort();
        return;
    }
    // When the client asks for Connection: close, the reply echoes it and the socket is closed
    // after writing.
    const bool close = sameName(request.header("Connection"), "close");
    if (reply.delay.count() <= 0) {
        _write(connection, reply, close);
        return;
    }
    // busy stops _read's loop from answering the next buffered request before this delayed reply
    // has been written, which keeps replies in the order of the requests.
    connection->busy = true;
    auto keep = _live.value(connection->socket);
    // The socket is the timer's context, so the reply is skipped if the socket is destroyed first,
    // while keep holds the Connection alive until the timer runs.
    QTimer::singleShot(reply.delay, connection->socket.data(), [this, connection, keep, reply, close] {
        _write(connection, reply, close);
        connection->busy = false;
        // Requests that arrived during the delay are parsed only now, once busy is cleared.
        if (connection->socket && !connection->buffer.isEmpty())
            _read(connection);
    });
}

void FakeServer::_write(Connection* connection, const FakeReply& reply, bool close)
{
    QTcpSocket* socket = connection->socket;
    // A socket that is gone or no longer connected gets nothing, so late delayed replies are
    // silently skipped.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Content-Length is always computed from the body and appended after the route's own headers.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
    socket->flush();
    if (close)
        socket->disconnectFromHost();
}

} // namespace lumo::test
