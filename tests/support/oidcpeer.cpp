#include "oidcpeer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QRegularExpression>
#include <QUrlQuery>

OidcPeer::OidcPeer(QObject *parent)
    : QObject(parent)
{
    m_browser.network().setCookieJar(new QNetworkCookieJar(&m_browser.network()));
}

OidcPeer::~OidcPeer()
{
    stop();
}

bool OidcPeer::start(const QString &peerDir, QString *error, const QStringList &arguments)
{
    if (!QFileInfo::exists(QDir(peerDir).filePath(QStringLiteral("node_modules/oidc-provider/package.json")))) {
        if (error)
            *error = QStringLiteral("the peer's packages are missing: run npm ci in %1").arg(peerDir);
        stop();
        return false;
    }
    const QJsonObject ready = m_process.start(peerDir, arguments, {QStringLiteral("port")}, error);
    m_port = quint16(ready.value(QStringLiteral("port")).toInt());
    m_issuer = ready.value(QStringLiteral("issuer")).toString();
    return m_port != 0;
}

void OidcPeer::stop()
{
    m_process.stop();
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
    return m_browser.send(method, url, body, contentType, timeoutMs);
}

QJsonArray OidcPeer::log(const QString &path)
{
    return PeerClient::matching(m_browser.log(baseUrl()), QStringLiteral("path"), path);
}

void OidcPeer::clearLog()
{
    m_browser.clearLog(baseUrl());
}

bool OidcPeer::addFault(const QJsonObject &fault)
{
    return m_browser.addFault(baseUrl(), fault);
}

void OidcPeer::clearFaults()
{
    m_browser.clearFaults(baseUrl());
}

bool OidcPeer::setSettings(const QJsonObject &settings)
{
    return m_browser.call(baseUrl(), "POST", QStringLiteral("/__peer/settings"), settings).status == 200;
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
