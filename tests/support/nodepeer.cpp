#include "nodepeer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

PeerProcess::PeerProcess(const QString &name)
    : m_name(name)
{
}

PeerProcess::~PeerProcess()
{
    stop();
}

QJsonObject PeerProcess::start(const QString &folder, const QStringList &arguments, const QStringList &portKeys,
                               QString *error, const QByteArray &input, int timeoutMs)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return QJsonObject();
    };
    stop();
    m_process = std::make_unique<QProcess>();
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(), [this] { forwardErrors(false); });
    m_process->setWorkingDirectory(folder);
    m_process->setProgram(QStringLiteral("node"));
    m_process->setArguments(QStringList{QStringLiteral("server.js")} + arguments);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_starting = true;
    m_startErrors.clear();
    m_process->start();
    if (!m_process->waitForStarted(10000))
        return fail(QStringLiteral("node did not start: %1").arg(m_process->errorString()));
    if (!input.isEmpty())
        m_process->write(input);

    // A blocking wait: a QTimer would never time out here, as no events are processed.
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && clock.elapsed() < timeoutMs && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        line += m_process->readAllStandardOutput();
    }
    line = line.left(line.indexOf('\n')).trimmed();
    forwardErrors(false);
    m_starting = false;
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    for (const QString &key : portKeys) {
        const int port = ready.value(key).toInt();
        if (port <= 0 || port > 65535)
            return fail(QStringLiteral("the %1 did not report its %2: %3 %4")
                            .arg(m_name, key, QString::fromUtf8(line), QString::fromUtf8(m_startErrors)));
    }
    m_startErrors.clear();
    return ready;
}

void PeerProcess::stop()
{
    m_starting = false;
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the peer ends with its standard input
        if (!m_process->waitForFinished(3000)) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
    }
    forwardErrors(true);
}

void PeerProcess::forwardErrors(bool all)
{
    const QByteArray chunk = m_process->readAllStandardError();
    if (m_starting)
        m_startErrors += chunk;
    m_errorLine += chunk;
    int end = m_errorLine.lastIndexOf('\n');
    if (all && !m_errorLine.isEmpty() && end != m_errorLine.size() - 1) {
        m_errorLine += '\n';
        end = m_errorLine.size() - 1;
    }
    if (end < 0)
        return;
    const QByteArray prefix = '[' + m_name.toUtf8() + "] ";
    QByteArray text;
    for (const QByteArray &line : m_errorLine.left(end).split('\n'))
        text += prefix + line + '\n';
    m_errorLine.remove(0, end + 1);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

PeerClient::PeerClient()
{
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network.setProxy(QNetworkProxy::NoProxy);
}

PeerResponse PeerClient::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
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
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (reply->isRunning())
        loop.exec();
    PeerResponse response;
    if (reply->isFinished()) {
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            response.location = url.resolved(QUrl::fromEncoded(location));
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return response;
}

PeerResponse PeerClient::call(const QUrl &base, const QByteArray &method, const QString &path)
{
    return send(method, base.resolved(QUrl(path)));
}

PeerResponse PeerClient::call(const QUrl &base, const QByteArray &method, const QString &path, const QJsonObject &body)
{
    return send(method, base.resolved(QUrl(path)), QJsonDocument(body).toJson(QJsonDocument::Compact),
                QByteArrayLiteral("application/json"));
}

QJsonArray PeerClient::log(const QUrl &base, const QString &query)
{
    QUrl url = base.resolved(QUrl(QStringLiteral("/__peer/log")));
    if (!query.isEmpty())
        url.setQuery(query);
    return QJsonDocument::fromJson(send("GET", url).body).array();
}

void PeerClient::clearLog(const QUrl &base)
{
    call(base, "DELETE", QStringLiteral("/__peer/log"));
}

bool PeerClient::addFault(const QUrl &base, const QJsonObject &fault)
{
    return call(base, "POST", QStringLiteral("/__peer/faults"), fault).status == 200;
}

void PeerClient::clearFaults(const QUrl &base)
{
    call(base, "DELETE", QStringLiteral("/__peer/faults"));
}

QJsonArray PeerClient::matching(const QJsonArray &entries, const QString &key, const QString &value)
{
    if (value.isEmpty())
        return entries;
    QJsonArray found;
    for (const QJsonValue &entry : entries) {
        if (entry.toObject().value(key).toString() == value)
            found.append(entry);
    }
    return found;
}
