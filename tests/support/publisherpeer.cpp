#include "publisherpeer.h"

#include <QFile>
#include <QJsonDocument>

PublisherPeer::PublisherPeer(QObject *parent)
    : QObject(parent)
{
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
    QStringList all;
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
    const QJsonObject ready = m_process.start(peerDir(), all + arguments, {QStringLiteral("port")}, error);
    m_port = quint16(ready.value(QStringLiteral("port")).toInt());
    return m_port != 0;
}

void PublisherPeer::stop()
{
    m_process.stop();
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
    return m_client.send(method, url, body, contentType, timeoutMs);
}

QJsonArray PublisherPeer::log(const QString &path)
{
    return m_client.log(baseUrl(), path.isEmpty() ? QString()
                                                   : QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(path)));
}

void PublisherPeer::clearLog()
{
    m_client.clearLog(baseUrl());
}

bool PublisherPeer::addFault(const QJsonObject &fault)
{
    return m_client.addFault(baseUrl(), fault);
}

void PublisherPeer::clearFaults()
{
    m_client.clearFaults(baseUrl());
}

bool PublisherPeer::setDescription(const QJsonObject &description)
{
    return m_client.call(baseUrl(), "POST", QStringLiteral("/__peer/description"), description).status == 200;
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
    return m_client.call(baseUrl(), "POST", QStringLiteral("/__peer/update"), update).status == 200;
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
