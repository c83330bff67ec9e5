#pragma once

#include "nodepeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

// The identity-server peer of tests/peers/oidc (an OpenID Connect provider behind a fault-injecting
// proxy), started on a free 127.0.0.1 port and stopped with this object. It also plays the browser:
// signIn() completes the provider's sign-in page over HTTP and returns the redirect that a browser
// would follow to the application's loopback listener.
class OidcPeer : public QObject
{
    Q_OBJECT
public:
    using Response = PeerResponse;

    explicit OidcPeer(QObject *parent = nullptr);
    ~OidcPeer() override;

    // peerDir holds server.js and its node_modules (npm ci).
    bool start(const QString &peerDir, QString *error = nullptr, const QStringList &arguments = {});
    void stop();
    // Uses a peer that another program started (the demo launcher's) on port: control and
    // browser calls only.
    void attach(quint16 port) { m_port = port; }
    bool isRunning() const { return m_process.isRunning() && m_port != 0; }

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    QString issuer() const { return m_issuer; }
    QString realmPath(const QString &endpoint) const;

    static QString demoLogin() { return QStringLiteral("demo@kivo.test"); }
    static QString demoPassword() { return QStringLiteral("Kivo-Demo-2024"); }
    static QString demoSubject() { return QStringLiteral("5b2f0c1e-7d4a-4e8b-9a61-3c2d1f0e9b87"); }

    // Control of the proxy.
    QJsonArray log(const QString &path = QString());
    void clearLog();
    // {path, action, count?, ms?, status?, body?, claims?}; see server.js.
    bool addFault(const QJsonObject &fault);
    void clearFaults();
    bool setSettings(const QJsonObject &settings);
    bool isRefreshTokenActive(const QString &refreshToken);

    // Runs the sign-in of authorizationUrl as a browser would, up to the redirect that leaves the
    // identity server; returns that redirect's target (empty on failure, with the reason in error).
    QUrl signIn(const QUrl &authorizationUrl, QString *error = nullptr, const QString &login = demoLogin(),
                const QString &password = demoPassword());

    // One HTTP exchange without following redirects; waits up to timeoutMs.
    Response send(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
                  const QByteArray &contentType = QByteArray(), int timeoutMs = 10000);

private:
    PeerClient m_browser;
    PeerProcess m_process{QStringLiteral("oidc peer")};
    quint16 m_port = 0;
    QString m_issuer;
};
