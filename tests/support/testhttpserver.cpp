/*
 * Collects the bytes of each connection until a whole request is there, logs it, emits
 * requestReceived() and calls the handler for its path, or answers 404. onReadyRead() does this
 * work, with unfinished input per socket in m_buffers and the log in m_requests, which count()
 * searches. Handlers answer through respond() or write to the socket themselves. It all runs on
 * Qt's event loop, so a test has to keep that turning while it waits.
 */
#include "testhttpserver.h"

#include <QUrl>

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Buffers are keyed by address, so one left behind could be picked up by a later
                // socket at the same address. The socket is deleted later because it is still
                // emitting this signal.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

TestHttpServer::~TestHttpServer()
{
    // Connections still open die with the server; their disconnected() must not reach the
    // members that are already gone by then.
    const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
    // m_buffers is declared after m_server and is therefore destroyed before it and its child
    // sockets.
    for (QTcpSocket *socket : sockets)
        socket->disconnect(this);
}

bool TestHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 TestHttpServer::port() const { return m_server.serverPort(); }

QUrl TestHttpServer::url(const QString &path) const
{
    // The path goes in last, so percent escapes in it, such as %20, are not taken for place
    // markers.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void TestHttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::route(const QByteArray &path, int status, const QByteArray &body, const QByteArray &contentType,
                           const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Captures by value, because the stored handler outlives the arguments of this call.
    route(path, [=](const Request &, QTcpSocket *socket) { respond(socket, status, body, contentType, headers); });
}

int TestHttpServer::count(const QByteArray &path, const QByteArray &method) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += (r.path == path && (method.isEmpty() || r.method == method)) ? 1 : 0;
    return n;
}

QByteArray TestHttpServer::reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void TestHttpServer::respond(QTcpSocket *socket, int status, const QByteArray &body, const QByteArray &contentType,
                             const QList<QPair<QByteArray, QByteArray>> &headers, bool close)
{
    // A null or closed socket is skipped quietly, so a delayed answer may come after the client
    // has left.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    // Sent for an empty body as well: on a connection that stays open it tells the client where
    // the response ends.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    socket->write(out);
    // disconnectFromHost() first lets the bytes still waiting go out.
    if (close)
        socket->disconnectFromHost();
}

void TestHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const int q = request.target.indexOf('?');
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        // A head of 40 bytes with Content-Length 10 needs 40 + 4 + 10 = 54 bytes. Until then the
        // buffer stays untouched and the head is parsed again on the next arrival; a missing
        // length counts as 0.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // Removes just this request, so a second one that came in the same read is handled by the
        // next turn of the loop.
        buffer.remove(0, end + 4 + length);
        // Logged before the handler runs, so a handler that calls count() finds its own request
        // included.
        m_requests.append(request);
        emit requestReceived(request.path);
        const auto it = m_routes.constFind(request.path);
        if (it != m_routes.constEnd())
            (*it)(request, socket);
        else
            respond(socket, 404, "{\"error\":\"not found\"}");
    }
}
