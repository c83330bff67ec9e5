#include "annotationpeer.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

AnnotationPeer::AnnotationPeer(QObject *parent)
    : QObject(parent)
{
    m_network.setProxy(QNetworkProxy::NoProxy);
}

AnnotationPeer::~AnnotationPeer()
{
    stop();
}

bool AnnotationPeer::start(const QString &peerDir, const QString &user, const QString &password,
                           const QUrl &userinfo, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    m_process.setWorkingDirectory(peerDir);
    m_process.setProgram(QStringLiteral("node"));
    QStringList arguments{QStringLiteral("server.js")};
    if (userinfo.isValid())
        arguments << QStringLiteral("--userinfo") << userinfo.toString();
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("node did not start: %1").arg(m_process.errorString()));
    const QJsonObject credentials{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}};
    m_process.write(QJsonDocument(credentials).toJson(QJsonDocument::Compact) + '\n');

    QByteArray line;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(20000);
    while (!line.endsWith('\n') && deadline.isActive() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        line += m_process.readAllStandardOutput();
    }
    const QJsonObject ready = QJsonDocument::fromJson(line.trimmed()).object();
    m_bridgePort = quint16(ready.value(QStringLiteral("bridgePort")).toInt());
    m_annotationPort = quint16(ready.value(QStringLiteral("annotationPort")).toInt());
    if (m_bridgePort == 0 || m_annotationPort == 0)
        return fail(QStringLiteral("the peer did not report its ports: %1 %2")
                        .arg(QString::fromUtf8(line), QString::fromUtf8(m_process.readAllStandardError())));
    return true;
}

void AnnotationPeer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the peer ends with its standard input
        if (!m_process.waitForFinished(3000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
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

AnnotationPeer::Response AnnotationPeer::send(const QByteArray &method, const QString &path, const QByteArray &body)
{
    QNetworkRequest request(bridgeUrl().resolved(QUrl(path)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(10000);
    if (reply->isRunning())
        loop.exec();
    Response response;
    if (reply->isFinished()) {
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return response;
}

QJsonArray AnnotationPeer::log(const QString &server)
{
    const QJsonArray all = QJsonDocument::fromJson(send("GET", QStringLiteral("/__peer/log")).body).array();
    if (server.isEmpty())
        return all;
    QJsonArray matching;
    for (const QJsonValue &entry : all) {
        if (entry.toObject().value(QStringLiteral("server")).toString() == server)
            matching.append(entry);
    }
    return matching;
}

void AnnotationPeer::clearLog()
{
    send("DELETE", QStringLiteral("/__peer/log"));
}

bool AnnotationPeer::addFault(const QJsonObject &fault)
{
    return send("POST", QStringLiteral("/__peer/faults"), QJsonDocument(fault).toJson(QJsonDocument::Compact)).status
        == 200;
}

void AnnotationPeer::clearFaults()
{
    send("DELETE", QStringLiteral("/__peer/faults"));
}

bool AnnotationPeer::setProducts(const QJsonObject &products)
{
    return send("PUT", QStringLiteral("/__peer/products"), QJsonDocument(products).toJson(QJsonDocument::Compact))
               .status
        == 200;
}

void AnnotationPeer::forgetSessions()
{
    send("DELETE", QStringLiteral("/__peer/sessions"));
}

QStringList AnnotationPeer::secrets()
{
    const QJsonObject all = QJsonDocument::fromJson(send("GET", QStringLiteral("/__peer/secrets")).body).object();
    QStringList values;
    for (const char *key : {"sessions", "userSSO"}) {
        for (const QJsonValue &value : all.value(QLatin1String(key)).toArray())
            values << value.toString();
    }
    return values;
}
