#pragma once

#include "nodepeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

// The bridge and annotation-service peer of tests/peers/annotation, started on free 127.0.0.1
// ports and stopped with this object. The Basic credentials go to it on its standard input.
class AnnotationPeer : public QObject
{
    Q_OBJECT
public:
    explicit AnnotationPeer(QObject *parent = nullptr);
    ~AnnotationPeer() override;

    // peerDir holds server.js; userinfo is the identity server's userinfo address.
    bool start(const QString &peerDir, const QString &user, const QString &password, const QUrl &userinfo,
               QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_process.isRunning() && m_bridgePort != 0; }

    QUrl bridgeUrl() const;
    QUrl annotationUrl() const;

    // Requests the services received, secrets masked; server "bridge" or "annotation", or all.
    QJsonArray log(const QString &server = QString());
    void clearLog();
    // {server?, path, action, count?, ms?, status?, body?}; see server.js.
    bool addFault(const QJsonObject &fault);
    void clearFaults();
    // {"<service id>": {"key", "bookshelf", "mandant"}}
    bool setProducts(const QJsonObject &products);
    void forgetSessions();
    // The session ids and userSSO values handed out so far, to look for them in log lines.
    QStringList secrets();

private:
    PeerClient m_client;
    PeerProcess m_process{QStringLiteral("annotation peer")};
    quint16 m_bridgePort = 0;
    quint16 m_annotationPort = 0;
};
