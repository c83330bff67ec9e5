#include "oidcpeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

OidcPeer::OidcPeer(QObject *parent)
    : QObject(parent)
{
    m_browser.setCookieJar(new QNetworkCookieJar(&m_browser));
    m_browser.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_browser.setProxy(QNetworkProxy::NoProxy);
}

OidcPeer::~OidcPeer()
{
    stop();
}

bool OidcPeer::start(const QString &peerDir, QString *error, const QStringList &arguments)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!QFileInfo::exists(QDir(peerDir).filePath(QStringLiteral("node_modules/oidc-provider/package.json"))))
        return fail(QStringLiteral("the peer's packages are missing: run npm ci in %1").arg(peerDir));
    m_process.setWorkingDirectory(peerDir);
    m_process.setProgram(QStringLiteral("node"));
    m_process.setArguments(QStringList{QStringLiteral("server.js")} + arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return fail(QStringLiteral("node did not start: %1").arg(m_process.errorString()));
    // A blocking wait: a QTimer would never time out here, as no events are processed.
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    while (!line.contains('\n') && clock.elapsed() < 60000 && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        line += m_process.readAllStandardOutput();
    }
    line = line.left(line.indexOf('\n'));
    const QJsonObject ready = QJsonDocument::fromJson(line.trimmed()).object();
    m_port = quint16(ready.value(QStringLiteral("port")).toInt());
    m_issuer = ready.value(QStringLiteral("issuer")).toString();
    if (m_port == 0)
        return fail(QStringLiteral("the peer did not report its port: %1 %2")
                        .arg(QString::fromUtf8(line), QString::fromUtf8(m_process.readAllStandardError())));
    return true;
}

void OidcPeer::stop()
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
    m_port = 0;
}

QUrl OidcPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString OidcPeer::realmPath(const QString &endpoint) const
{
    return QStringLiteral("/auth/realms/ruv/protocol/openid-connect/") + endpoint;
}

OidcPeer::Response OidcPeer::send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                  const QByteArray &contentType, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_browser.sendCustomRequest(request, method, body);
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
        const QByteArray location = reply->rawHeader("Location");
        if (!location.isEmpty())
            response.location = url.resolved(QUrl::fromEncoded(location));
    } else {
        reply->abort();
    }
    reply->deleteLater();
    return response;
}

QJsonArray OidcPeer::log(const QString &path)
{
    const Response response = send("GET", baseUrl().resolved(QUrl(QStringLiteral("/__peer/log"))));
    const QJsonArray all = QJsonDocument::fromJson(response.body).array();
    if (path.isEmpty())
        return all;
    QJsonArray matching;
    for (const QJsonValue &entry : all) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == path)
            matching.append(entry);
    }
    return matching;
}

void OidcPeer::clearLog()
{
    send("DELETE", baseUrl().resolved(QUrl(QStringLiteral("/__peer/log"))));
}

bool OidcPeer::addFault(const QJsonObject &fault)
{
    return send("POST", baseUrl().resolved(QUrl(QStringLiteral("/__peer/faults"))),
                QJsonDocument(fault).toJson(QJsonDocument::Compact), "application/json")
               .status
        == 200;
}

void OidcPeer::clearFaults()
{
    send("DELETE", baseUrl().resolved(QUrl(QStringLiteral("/__peer/faults"))));
}

bool OidcPeer::setSettings(const QJsonObject &settings)
{
    return send("POST", baseUrl().resolved(QUrl(QStringLiteral("/__peer/settings"))),
                QJsonDocument(settings).toJson(QJsonDocument::Compact), "application/json")
               .status
        == 200;
}

bool OidcPeer::isRefreshTokenActive(const QString &refreshToken)
{
    QUrl url = baseUrl().resolved(QUrl(QStringLiteral("/__peer/tokens/refresh")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(refreshToken)));
    url.setQuery(query);
    const Response response = send("GET", url);
    return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("active")).toBool();
}

QUrl OidcPeer::signIn(const QUrl &authorizationUrl, QString *error, const QString &login, const QString &password)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QUrl();
    };
    const auto onPeer = [this](const QUrl &url) { return url.host() == QLatin1String("127.0.0.1") && url.port() == m_port; };

    // Authorization request, then the redirects to the sign-in page.
    Response response = send("GET", authorizationUrl);
    for (int hops = 0; response.status >= 300 && response.status < 400 && hops < 5; ++hops) {
        if (!onPeer(response.location))
            return response.location; // an existing session: straight back to the application
        response = send("GET", response.location);
    }
    if (response.status != 200)
        return fail(QStringLiteral("sign-in page not reached (HTTP %1): %2")
                        .arg(response.status)
                        .arg(QString::fromUtf8(response.body.left(300))));
    const QRegularExpression form(QStringLiteral("<form[^>]*id=\"login\"[^>]*action=\"([^\"]+)\""));
    const QRegularExpressionMatch match = form.match(QString::fromUtf8(response.body));
    if (!match.hasMatch())
        return fail(QStringLiteral("no sign-in form on the page"));
    const QUrl action = baseUrl().resolved(QUrl(match.captured(1)));

    const QByteArray fields = "login=" + QUrl::toPercentEncoding(login) + "&password=" + QUrl::toPercentEncoding(password);
    response = send("POST", action, fields, "application/x-www-form-urlencoded");
    for (int hops = 0; hops < 5; ++hops) {
        if (response.status < 300 || response.status >= 400)
            return fail(QStringLiteral("sign-in not accepted (HTTP %1): %2")
                            .arg(response.status)
                            .arg(QString::fromUtf8(response.body.left(300))));
        if (!onPeer(response.location))
            return response.location;
        response = send("GET", response.location);
    }
    return fail(QStringLiteral("too many redirects"));
}
