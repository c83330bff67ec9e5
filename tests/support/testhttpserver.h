#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests. Routes answer by path (without query); a route's
// handler gets the parsed request and the connection, so it can answer at once, later, in parts,
// or never (a stall).
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QByteArray path;
        QByteArray query;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    using Handler = std::function<void(const Request &, QTcpSocket *)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    bool listen(quint16 port = 0); // 0: a free port
    quint16 port() const;
    QUrl url(const QString &path = QString()) const;

    void route(const QByteArray &path, Handler handler);
    // Shorthand: a fixed answer.
    void route(const QByteArray &path, int status, const QByteArray &body,
               const QByteArray &contentType = "application/json", const QList<QPair<QByteArray, QByteArray>> &headers = {});

    const QList<Request> &requests() const { return m_requests; }
    int count(const QByteArray &path, const QByteArray &method = QByteArray()) const;
    void clearRequests() { m_requests.clear(); }

    static void respond(QTcpSocket *socket, int status, const QByteArray &body,
                        const QByteArray &contentType = "application/json",
                        const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool close = false);
    static QByteArray reason(int status);

signals:
    void requestReceived(const QByteArray &path);

private:
    void onReadyRead(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
