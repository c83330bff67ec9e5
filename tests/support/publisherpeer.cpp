#include "publisherpeer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

PublisherPeer::PublisherPeer(QObject *parent)
    : QObject(parent)
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setProxy(QNetworkProxy::NoProxy);
}

PublisherPeer::~PublisherPeer()
{
    stop();
}

QString PublisherPeer::peerDir()
{
    return QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/publisher");
}

bool PublisherPeer::start(const QJsonObject &description, QString *error, const QUrl &userinfo,
                          const QStringList &arguments)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    QStringList all{QStringLiteral("server.js")};
    if (!description.isEmpty()) {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder for the description"));
        QFile file(m_dir.filePath(QStringLiteral("description.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(QJsonDocument(description).toJson(QJsonDocument::Compact)) < 0)
            return fail(QStringLiteral("could not write the description: %1").arg(file.errorString()));
        file.close();
        all << QStringLiteral("--description") << file.fileName();
    }
    if (userinfo.isValid())
        all << QStringLiteral("--userinfo") << userinfo.toString();
    // A fresh process each start: a closed write channel would stay closed for the next one.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(peerDir());
    m_process->setProgram(QStringLiteral("node"));
    m_process->setArguments(all + arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start();
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("node did not start: %1").arg(m_process->errorString()));
    QByteArray line;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(20000);
    while (!line.endsWith('\n') && deadline.isActive() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        line += m_process->readAllStandardOutput();
    }
    m_port = quint16(QJsonDocument::fromJson(line.trimmed()).object().value(QStringLiteral("port")).toInt());
    if (m_port == 0)
        return fail(QStringLiteral("the peer did not report its port: %1 %2")
                        .arg(QString::fromUtf8(line), QString::fromUtf8(m_process->readAllStandardError())));
    return true;
}

void PublisherPeer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the peer ends with its standard input
        if (!m_process->waitForFinished(3000)) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
    }
    m_port = 0;
}

QUrl PublisherPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl PublisherPeer::url(const QString &path) const
{
    QUrl result = baseUrl();
    result.setPath(path, QUrl::DecodedMode);
    return result;
}

QString PublisherPeer::downloadPath(const QString &serviceId, const QString &kind)
{
    return QStringLiteral("/drm/api/1.0/private/license/usage/download/%1/%2").arg(serviceId, kind);
}

PublisherPeer::Response PublisherPeer::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                            const QByteArray &contentType, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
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

QJsonArray PublisherPeer::log(const QString &path)
{
    QUrl target = url(QStringLiteral("/__peer/log"));
    if (!path.isEmpty())
        target.setQuery(QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)));
    return QJsonDocument::fromJson(send("GET", target).body).array();
}

void PublisherPeer::clearLog()
{
    send("DELETE", url(QStringLiteral("/__peer/log")));
}

bool PublisherPeer::addFault(const QJsonObject &fault)
{
    return send("POST", url(QStringLiteral("/__peer/faults")), QJsonDocument(fault).toJson(QJsonDocument::Compact),
                "application/json")
               .status
        == 200;
}

void PublisherPeer::clearFaults()
{
    send("DELETE", url(QStringLiteral("/__peer/faults")));
}

bool PublisherPeer::setDescription(const QJsonObject &description)
{
    return send("POST", url(QStringLiteral("/__peer/description")),
                QJsonDocument(description).toJson(QJsonDocument::Compact), "application/json")
               .status
        == 200;
}

QUrl PublisherPeer::putFile(const QString &name, const QByteArray &data, const QByteArray &contentType)
{
    const Response response = send("PUT", url(QStringLiteral("/__peer/files/") + name), data, contentType);
    if (response.status != 200)
        return QUrl();
    return QUrl(QJsonDocument::fromJson(response.body).object().value(QStringLiteral("url")).toString());
}

bool PublisherPeer::announceUpdate(const QString &serviceId, const QString &kind, const QString &version,
                                   const QString &modified)
{
    QJsonObject update{{QStringLiteral("id"), serviceId}};
    if (!kind.isEmpty())
        update.insert(QStringLiteral("kind"), kind);
    if (!version.isEmpty())
        update.insert(QStringLiteral("version"), version);
    if (!modified.isEmpty())
        update.insert(QStringLiteral("modified"), modified);
    return send("POST", url(QStringLiteral("/__peer/update")), QJsonDocument(update).toJson(QJsonDocument::Compact),
                "application/json")
               .status
        == 200;
}

int PublisherPeer::userinfoLookups()
{
    const Response response = send("GET", url(QStringLiteral("/__peer/userinfo-lookups")));
    return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("count")).toInt(-1);
}

QString PublisherPeer::header(const QJsonObject &entry, const QByteArray &name)
{
    const QJsonValue value = entry.value(QStringLiteral("headers")).toObject().value(QString::fromLatin1(name.toLower()));
    return value.isString() ? value.toString() : QString();
}

QList<QPair<QString, QString>> PublisherPeer::query(const QJsonObject &entry)
{
    QList<QPair<QString, QString>> items;
    for (const QJsonValue &item : entry.value(QStringLiteral("query")).toArray()) {
        const QJsonArray pair = item.toArray();
        items.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return items;
}
