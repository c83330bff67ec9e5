/*
 * Installs routes on a TestHttpServer that give a client ordinary answers, error statuses and
 * difficult cases: no reply, a late one, a body that stops half-way or comes slowly, broken
 * chunking, a redirect. Plain answers go through respond(); routes that control the flow of bytes
 * write a head and then body pieces straight to the socket. Each byte of pattern() depends only on
 * its offset, so a test can check a body however it was divided. Query values, read by
 * queryNumber(), adjust sizes and times.
 */
#include "testroutes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace TestRoutes {

namespace {

// A missing or non-numeric value gives the fallback, but 0 and negative numbers are returned as
// they are; callers that need at least 1 apply qMax themselves.
qint64 queryNumber(const TestHttpServer::Request &request, const QString &key, qint64 fallback)
{
    bool ok = false;
    const qint64 value = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(key).toLongLong(&ok);
    return ok ? value : fallback;
}

// length is what the head announces, not what is sent; /partial and /cut rely on that to promise
// more than they deliver.
QByteArray headerBlock(int status, qint64 length, const QByteArray &contentType)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + TestHttpServer::reason(status) + "\r\nContent-Type: "
        + contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Writes size bytes of the pattern as the socket drains, so large bodies never sit in memory at once.
void stream(QTcpSocket *socket, qint64 size, qint64 chunk)
{
    socket->write(headerBlock(200, size, "application/octet-stream"));
    // The lambda is copied into the connection, so the position sits behind a shared pointer. With
    // a plain captured number, the direct call and the signal's copy would each count from 0.
    auto sent = std::make_shared<qint64>(0);
    auto pump = [socket, size, chunk, sent] {
        // Pauses once four chunks are waiting, 256 KiB with the default of 64 KiB; bytesWritten
        // then calls the pump again as the socket drains.
        while (*sent < size && socket->bytesToWrite() < 4 * chunk) {
            const qint64 n = qMin(chunk, size - *sent);
            socket->write(pattern(*sent, n));
            *sent += n;
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace

QByteArray pattern(qint64 offset, qint64 size)
{
    QByteArray out(static_cast<int>(size), Qt::Uninitialized);
    char *data = out.data();
    for (qint64 i = 0; i < size; ++i) {
        const quint64 n = static_cast<quint64>(offset + i);
        // Offset 0 gives 11 and offset 1 gives 42. The multiplication alone would repeat every 256
        // bytes; the shifted term changes each block of 1024, so offset 1024 gives 18 instead of
        // 11 and a displaced block shows up.
        data[i] = static_cast<char>((n * 31 + (n >> 10) * 7 + 11) & 0xff);
    }
    return out;
}

void install(TestHttpServer &server)
{
    server.route("/json", 200, R"({"ok":true,"items":[1,2,3],"name":"Brisa"})");
    server.route("/emptyjson", 200, "{}");
    server.route("/empty", 200, QByteArray(), QByteArray());
    server.route("/text", 200, "Hallo, das ist kein JSON.", "text/plain");
    server.route("/notfound", 404, R"({"error":"not found"})");
    server.route("/error", 500, R"({"error":"internal"})");
    server.route("/unauthorized", 401, R"({"error":"unauthorized"})");
    TestHttpServer *self = &server;
    server.route("/auth-once", [self](const TestHttpServer::Request &, QTcpSocket *socket) {
        // The current request is already in the log, so the first one sees a count of 1 and gets
        // 401, the second sees 2 and gets 200. clearRequests() starts this over.
        if (self->count("/auth-once") <= 1)
            TestHttpServer::respond(socket, 401, R"({"error":"unauthorized"})");
        else
            TestHttpServer::respond(socket, 200, R"({"ok":true,"retried":true})");
    });
    // The handler does nothing, so the connection stays open without an answer.
    server.route("/stall", [](const TestHttpServer::Request &, QTcpSocket *) {});
    server.route("/delay", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        const int ms = static_cast<int>(queryNumber(request, QStringLiteral("ms"), 200));
        QPointer<QTcpSocket> guard(socket);
        // With the socket as context the timer's call is dropped once the socket is deleted, and
        // respond() itself skips a socket that is still there but no longer connected.
        QTimer::singleShot(ms, socket, [guard] { TestHttpServer::respond(guard, 200, R"({"ok":true,"delayed":true})"); });
    });
    server.route("/partial", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        const qint64 size = queryNumber(request, QStringLiteral("size"), 100000);
        // By default 100000 bytes are announced and 50000 sent. The connection stays open, so the
        // client is left waiting for the rest.
        socket->write(headerBlock(200, size, "application/octet-stream") + pattern(0, size / 2));
    });
    server.route("/cut", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        const qint64 size = queryNumber(request, QStringLiteral("size"), 100000);
        socket->write(headerBlock(200, size, "application/octet-stream") + pattern(0, size / 2));
        // Same half body as /partial, but the connection closes after it, so the client sees an
        // early end instead of silence.
        socket->disconnectFromHost();
    });
    server.route("/large", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        // A chunk of 0 would also make the limit in stream() 0, and no body byte would ever be
        // sent; hence the minimum of 1.
        stream(socket, queryNumber(request, QStringLiteral("size"), 1 << 20),
               qMax<qint64>(1, queryNumber(request, QStringLiteral("chunk"), 64 * 1024)));
    });
    server.route("/echo", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        QJsonObject headers;
        for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
            headers.insert(QString::fromLatin1(it.key()), QString::fromUtf8(it.value()));
        const QJsonObject echo{{"method", QString::fromLatin1(request.method)},
                               {"path", QString::fromLatin1(request.path)},
                               {"query", QString::fromLatin1(request.query)},
                               {"headers", headers},
                               {"body", QString::fromUtf8(request.body)}};
        TestHttpServer::respond(socket, 200, QJsonDocument(echo).toJson(QJsonDocument::Compact));
    });
    server.route("/trickle", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        const qint64 size = queryNumber(request, QStringLiteral("size"), 32 * 1024);
        // At least 1, since a step of 0 would never reach size and the timer would never stop. The
        // defaults send 32768 bytes in 32 steps of 1024, about 3.2 s at 100 ms each.
        const qint64 step = qMax<qint64>(1, queryNumber(request, QStringLiteral("bytes"), 1024));
        const int ms = static_cast<int>(queryNumber(request, QStringLiteral("ms"), 100));
        socket->write(headerBlock(200, size, "application/octet-stream"));
        // As a child of the socket the timer ends with the connection.
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, size, step, sent] {
            const qint64 n = qMin(step, size - *sent);
            socket->write(pattern(*sent, n));
            *sent += n;
            if (*sent >= size)
                timer->stop();
        });
        timer->start(ms);
    });
    server.route("/chunked-stall", [](const TestHttpServer::Request &, QTcpSocket *socket) {
        // One complete chunk of 9 bytes that breaks off inside the JSON; the closing chunk of size
        // 0 never follows, so the response stays unfinished.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "9\r\n{\"ok\":tru\r\n");
    });
    server.route("/chunked-garbled", [](const TestHttpServer::Request &, QTcpSocket *socket) {
        // After the first chunk, the next size line announces hex 7fffffff, or 2147483647 bytes,
        // but just "e}" follows.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "9\r\n{\"ok\":tru\r\n7fffffff\r\ne}\r\n");
    });
    server.route("/redirect", [](const TestHttpServer::Request &request, QTcpSocket *socket) {
        // Full decoding turns to=%2Fjson into /json before it goes into the Location header.
        const QByteArray to =
            QUrlQuery(QString::fromLatin1(request.query)).queryItemValue("to", QUrl::FullyDecoded).toUtf8();
        TestHttpServer::respond(socket, 302, QByteArray(), QByteArray(), {{"Location", to}});
    });
}

} // namespace TestRoutes
