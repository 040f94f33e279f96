// The loopback test server itself: a fault here would quietly weaken every
// client test that scripts answers with it.

#include "support/fake_server.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo::test;

namespace {

// Sends raw bytes and collects what comes back until `responses` answers
// (counted by their status lines) have arrived or the peer closes.
QByteArray exchange(quint16 port, const QByteArray& raw, int responses)
{
    // Each call opens its own socket, so every exchange counts as one new connection on the server
    // side.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connect returns a marker text instead of throwing, so the caller's comparison fails
    // and prints that text.
    if (!socket.waitForConnected(2000))
        return "no connection";
    socket.write(raw);
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // The loop ends once the number of "HTTP/1.1 " occurrences reaches responses, or after 5000
    // ms, whichever comes first.
    while (received.count("HTTP/1.1 ") < responses && clock.elapsed() < 5000) {
        // It leaves early only when the peer has closed and nothing is left unread, so bytes that
        // arrived just before the close are still collected.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // qWait runs the event loop for 10 ms, which lets the socket take in new data; readAll
        // then appends whatever has arrived.
        QTest::qWait(10);
        received += socket.readAll();
    }
    return received;
}

} // namespace

class ApiFakeServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both requests go out in one write on one connection, and the first answer is delayed 200 ms,
    // so replying in order of readiness would put n:2 first.
    void pipelinedRequestsAreAnsweredInOrder()
    {
        FakeServer server;
        server.on("GET", u"/v1/slow"_s).reply(200, R"({"n":1})").delay(200ms);
        server.on("POST", u"/v1/fast"_s).reply(201, R"({"n":2})");
        const QByteArray out = exchange(server.port(),
                                        "GET /v1/slow HTTP/1.1\r\nHost: x\r\n\r\n"
                                        "POST /v1/fast HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
                                        2);
        const qsizetype first = out.indexOf(R"({"n":1})");
        const qsizetype second = out.indexOf(R"({"n":2})");
        // Passing the raw output as the message shows the whole exchange when the order check
        // fails.
        QVERIFY2(first >= 0 && second > first, out.constData());
        QVERIFY(out.startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(out.contains("HTTP/1.1 201 Created\r\n"));
        // One connection confirms that the second request was read from the same socket after the
        // first.
        QCOMPARE(server.connections(), 1);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[1].body, QByteArray("hello"));
        // Looking up "content-length" in lower case while the request sent "Content-Length" shows
        // that header names match regardless of case.
        QCOMPARE(server.requests()[1].header("content-length"), QByteArray("5"));
    }

    void bodyArrivingInPieces()
    {
        FakeServer server;
        server.on("POST", u"/v1/x"_s).reply(204);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(2000));
        // Content-Length says 6 but only 3 body bytes are sent, and the 100 ms wait gives the
        // server time to act on the partial request.
        socket.write("POST /v1/x HTTP/1.1\r\nContent-Length: 6\r\n\r\nabc");
        socket.flush();
        QTest::qWait(100);
        // Nothing is recorded yet, so a request is only recorded once its whole body has arrived.
        QVERIFY(server.requests().isEmpty());
        socket.write("def");
        // QTRY_COMPARE keeps polling until the remaining three bytes complete the request.
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().body, QByteArray("abcdef"));
    }

    void routeMatching()
    {
        FakeServer server;
        // The route without a query answers any query on that path, while a route that names the
        // query wins for that exact query.
        server.on("GET", u"/v1/vocab"_s).reply(200, "any");
        server.on("GET", u"/v1/vocab?limit=200"_s).reply(200, "exact");
        server.on("GET", u"/v1/old"_s).reply(500, "replaced");
        // Registering the same method and path again replaces the earlier reply, so "replaced" is
        // never served.
        server.on("GET", u"/v1/old"_s).reply(200, "current");
        server.on("POST", u"/v1/echo"_s).handle([](const RecordedRequest& r) {
            FakeReply reply;
            reply.status = 202;
            // The handler sees r.path with its query string, as the echo result "/v1/echo?q=1"
            // shows.
            reply.body = r.method + ' ' + r.path.toUtf8() + ' ' + r.body;
            return reply;
        });

        const auto body = [&](const QByteArray& request) {
            const QByteArray out = exchange(server.port(), request, 1);
            // Skipping past the first blank line drops the status line and headers, leaving only
            // the body.
            return out.mid(out.indexOf("\r\n\r\n") + 4);
        };
        QCOMPARE(body("GET /v1/vocab?limit=200 HTTP/1.1\r\n\r\n"), QByteArray("exact"));
        QCOMPARE(body("GET /v1/vocab?limit=5 HTTP/1.1\r\n\r\n"), QByteArray("any"));
        QCOMPARE(body("GET /v1/old HTTP/1.1\r\n\r\n"), QByteArray("current"));
        QCOMPARE(body("POST /v1/echo?q=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi"), QByteArray("POST /v1/echo?q=1 hi"));
        // A method with no route gets a not_found JSON body.
        QCOMPARE(body("DELETE /v1/vocab HTTP/1.1\r\n\r\n"), QByteArray(R"({"error":"not_found"})"));
        // Five requests include the unrouted DELETE, so the server records every request, routed
        // or not.
        QCOMPARE(server.requests().size(), 5);
    }

    void headersAsScripted()
    {
        FakeServer server;
        // contentType replaces the default type, header adds another line, and Content-Length is
        // worked out from the one-byte body "x".
        server.on("GET", u"/v1/a"_s).reply(200, "x").contentType("text/plain; charset=koi8-r").header("X-Id", "7");
        // An empty contentType leaves the Content-Type header out completely.
        server.on("GET", u"/v1/b"_s).reply(200, "x").contentType({});
        const QByteArray a = exchange(server.port(), "GET /v1/a HTTP/1.1\r\n\r\n", 1);
        QVERIFY(a.contains("Content-Type: text/plain; charset=koi8-r\r\n"));
        QVERIFY(a.contains("X-Id: 7\r\n"));
        QVERIFY(a.contains("Content-Length: 1\r\n"));
        const QByteArray b = exchange(server.port(), "GET /v1/b HTTP/1.1\r\n\r\n", 1);
        QVERIFY(!b.contains("Content-Type"));
    }

    void droppedAndClosedConnections()
    {
        FakeServer server;
        server.on("GET", u"/v1/drop"_s).drop();
        server.on("GET", u"/v1/a"_s).reply(200, "{}");
        // drop closes the connection without answering, so exchange returns no bytes, yet the
        // request is still recorded.
        QCOMPARE(exchange(server.port(), "GET /v1/drop HTTP/1.1\r\n\r\n", 1), QByteArray());
        QCOMPARE(server.requests().size(), 1);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(2000));
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        // With Connection: close the server sends its answer, repeats that header and then closes,
        // which the disconnected spy waits for.
        socket.write("GET /v1/a HTTP/1.1\r\nConnection: close\r\n\r\n");
        QVERIFY(closed.wait(2000));
        QVERIFY(socket.readAll().contains("Connection: close"));
    }
};

QTEST_MAIN(ApiFakeServerTest)
#include "api_fake_server_test.moc"
