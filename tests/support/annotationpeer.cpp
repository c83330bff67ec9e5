/*
 * Starts a child process that serves two local HTTP ports and lets a test steer it. start() keeps
 * the ports the process reports, and the log, fault, product, session and secret calls then all go
 * over HTTP to the bridge port. They need a successful start() first, because stop() sets both
 * ports back to 0.
 */
#include "annotationpeer.h"

#include <QJsonDocument>

AnnotationPeer::AnnotationPeer(QObject *parent)
    : QObject(parent)
{
}

AnnotationPeer::~AnnotationPeer()
{
    stop();
}

bool AnnotationPeer::start(const QString &peerDir, const QString &user, const QString &password,
                           const QUrl &userinfo, QString *error)
{
    QStringList arguments;
    if (userinfo.isValid())
        arguments << QStringLiteral("--userinfo") << userinfo.toString();
    const QJsonObject credentials{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}};
    // Compact JSON contains no line breaks, so the added newline marks the end of the credentials
    // as one line.
    const QJsonObject ready
        = m_process.start(peerDir, arguments, {QStringLiteral("bridgePort"), QStringLiteral("annotationPort")}, error,
                          QJsonDocument(credentials).toJson(QJsonDocument::Compact) + '\n');
    // A missing or non-numeric value reads as 0, so an empty object makes start() return false.
    m_bridgePort = quint16(ready.value(QStringLiteral("bridgePort")).toInt());
    m_annotationPort = quint16(ready.value(QStringLiteral("annotationPort")).toInt());
    return m_bridgePort != 0;
}

void AnnotationPeer::stop()
{
    m_process.stop();
    m_bridgePort = 0;
    m_annotationPort = 0;
}

QUrl AnnotationPeer::bridgeUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_bridgePort));
}

QUrl AnnotationPeer::annotationUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_annotationPort));
}

QJsonArray AnnotationPeer::log(const QString &server)
{
    // The log is fetched whole and narrowed here by each entry's "server" field.
    return PeerClient::matching(m_client.log(bridgeUrl()), QStringLiteral("server"), server);
}

void AnnotationPeer::clearLog()
{
    m_client.clearLog(bridgeUrl());
}

bool AnnotationPeer::addFault(const QJsonObject &fault)
{
    return m_client.addFault(bridgeUrl(), fault);
}

void AnnotationPeer::clearFaults()
{
    m_client.clearFaults(bridgeUrl());
}

bool AnnotationPeer::setProducts(const QJsonObject &products)
{
    // Only status 200 counts as success; a 204 would return false.
    return m_client.call(bridgeUrl(), "PUT", QStringLiteral("/__peer/products"), products).status == 200;
}

void AnnotationPeer::forgetSessions()
{
    m_client.call(bridgeUrl(), "DELETE", QStringLiteral("/__peer/sessions"));
}

QStringList AnnotationPeer::secrets()
{
    // A body that is not a JSON object parses to an empty one, which gives an empty list.
    const QJsonObject all = QJsonDocument::fromJson(m_client.call(bridgeUrl(), "GET", QStringLiteral("/__peer/secrets")).body).object();
    QStringList values;
    for (const char *key : {"sessions", "userSSO"}) {
        for (const QJsonValue &value : all.value(QLatin1String(key)).toArray())
            values << value.toString();
    }
    return values;
}
