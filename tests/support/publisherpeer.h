#pragma once

#include "nodepeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

// The publisher peer of tests/peers/publisher (the main web server's product paths, archives and
// covers), started on a free 127.0.0.1 port and stopped with this object. Its data comes from a
// description (see server.js); without one it serves the local demo's products.
class PublisherPeer : public QObject
{
    Q_OBJECT
public:
    using Response = PeerResponse;

    explicit PublisherPeer(QObject *parent = nullptr);
    ~PublisherPeer() override;

    // userinfo: the identity server's userinfo endpoint that resolves tokens not in the description.
    bool start(const QJsonObject &description = QJsonObject(), QString *error = nullptr,
               const QUrl &userinfo = QUrl(), const QStringList &arguments = {});
    void stop();
    // Uses a peer that another program started (the demo launcher's) on port: control calls only.
    void attach(quint16 port) { m_port = port; }
    bool isRunning() const { return m_process.isRunning() && m_port != 0; }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QUrl url(const QString &path) const;

    static QString peerDir();
    static QString licensePath() { return QStringLiteral("/drm/api/1.0/private/license/usage"); }
    static QString cataloguePath() { return QStringLiteral("/catalog/api/1.0/public/produkt"); }
    static QString downloadPath(const QString &serviceId, const QString &kind);
    // The demo's values (demo-data.js).
    static QString demoSubject() { return QStringLiteral("5b2f0c1e-7d4a-4e8b-9a61-3c2d1f0e9b87"); }
    static QString demoProductNumber() { return QStringLiteral("978-3-12-000001-7"); }
    static QString demoServiceId() { return QStringLiteral("c0ffee00-demo-4b1d-8a11-000000000001"); }

    // Recorded requests: {method, path, query: [[name, value]...], headers (lower-case names), body,
    // status, user, fault}.
    QJsonArray log(const QString &path = QString());
    void clearLog();
    // {path, method?, query?: {name: value | null}, count?, action, ...}; actions: "status" {status, body, contentType?},
    // "delay" {ms}, "hang", "drop", "partial" {bytes, then: "stall" | "close"}, "nolength",
    // "rate" {bytesPerSecond}, "redirect" {location, status?}.
    bool addFault(const QJsonObject &fault);
    void clearFaults();
    bool setDescription(const QJsonObject &description);
    // Serves data at /files/<name>; returns its address (empty on failure).
    QUrl putFile(const QString &name, const QByteArray &data, const QByteArray &contentType = "application/zip");
    // A new version of a service's packages (all kinds, or one): new modification time (now, or
    // the given ISO text) and, when given, a new version text.
    bool announceUpdate(const QString &serviceId, const QString &kind = QString(), const QString &version = QString(),
                        const QString &modified = QString());
    int userinfoLookups();

    // Helpers for tests reading the log.
    static QString header(const QJsonObject &entry, const QByteArray &name);
    static QList<QPair<QString, QString>> query(const QJsonObject &entry);

    // One HTTP exchange without following redirects; waits up to timeoutMs.
    Response send(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
                  const QByteArray &contentType = QByteArray(), int timeoutMs = 10000);

private:
    PeerClient m_client;
    PeerProcess m_process{QStringLiteral("publisher peer")};
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};
