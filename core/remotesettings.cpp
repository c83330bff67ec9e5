/*
 * Fetches the update configuration and keeps it as typed values. reload() creates one
 * RemoteSettingsRequest, whose done signal leads to onRequestDone(); from there a JSON object
 * passes through setData() to readValues(), and the change signals follow. m_request marks the
 * fetch under way, so a second one cannot start beside it. setNetwork() has to come before the
 * first reload(), which otherwise returns false.
 */
#include "remotesettings.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "remotesettingsrequest.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>

#include <cmath>
#include <limits>

namespace ZelkoApp {

namespace {

QString userAgent()
{
    const ApplicationSettings *settings = ApplicationSettings::instance();
    return settings ? settings->useragent() : QString();
}

// A whole JSON number; 0 for fractions, texts and everything else.
int wholeNumber(const QJsonValue &value)
{
    // 12 or 12.0 gives 12, while 12.5, "12" and 3000000000 give 0. The range is tested before the
    // cast because converting a double that int cannot hold is undefined behaviour.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return int(number);
}

} // namespace

RemoteSettings::RemoteSettings(QObject *parent)
    : QObject(parent)
{
}

bool RemoteSettings::reload()
{
    // m_busy is set only after sending, so m_request is what blocks a nested reload() while
    // request() is still running.
    if (m_busy || m_request || !m_network)
        return false;
    auto *request = new RemoteSettingsRequest(this);
    request->setNetwork(m_network);
    request->setUseragent(userAgent());
    connect(request, &SimpleNet::Request::done, this, &RemoteSettings::onRequestDone);
    // Stored before sending: done can be emitted inside request(), and onRequestDone() ignores a
    // sender that is not m_request.
    m_request = request;
    if (!request->request()) {
        qWarning() << "RemoteSettings reload failed";
        m_request = nullptr;
        request->deleteLater();
        return false;
    }
    // A request that already ended while sending has cleared m_request.
    if (m_request == request)
        setBusy(true);
    return true;
}

bool RemoteSettings::updatePopupDue(int buildNumber, bool debugEnabled) const
{
    // With version 120, build 119 is due and build 120 is not. A configuration without a usable
    // version reads as 0, so build numbers from 0 up are not due.
    if (debugEnabled)
        return false;
    return (m_forceUpdate || m_infoUpdate) && buildNumber < m_version;
}

void RemoteSettings::onRequestDone()
{
    auto *request = qobject_cast<RemoteSettingsRequest *>(sender());
    if (!request || request != m_request)
        return;
    // Both guards are released before busyChanged is emitted, so a slot on that signal can already
    // call reload() again. The local pointer keeps hold of the ended request.
    m_request = nullptr;
    setBusy(false);
    const QJsonDocument document = request->hasFinished() ? request->document() : QJsonDocument();
    if (document.isObject()) {
        setData(document.object());
    } else {
        // The values of the last successful fetch stay in place.
        qWarning() << "RemoteSettings request failed" << request->statusCode() << request->error();
    }
    // Deferred because this slot runs inside a signal of the request itself.
    request->deleteLater();
}

void RemoteSettings::setNetwork(QNetworkAccessManager *network)
{
    if (!network) {
        qCritical() << "Invalid Network for RemoteSettings!";
        return;
    }
    m_network = network;
}

void RemoteSettings::setAutoreload(bool autoreload)
{
    if (m_autoreload == autoreload)
        return;
    m_autoreload = autoreload;
    emit autoreloadChanged();
    if (m_autoreload)
        reload();
}

void RemoteSettings::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void RemoteSettings::setData(const QJsonObject &data)
{
    // Fetching an unchanged configuration emits nothing.
    if (m_data == data)
        return;
    m_data = data;
    // The fields are refreshed before either signal, so slots read values that belong to the new
    // data.
    readValues();
    emit updateInfoChanged();
    emit dataChanged();
}

void RemoteSettings::readValues()
{
    // A missing key or a value of another type gives false or an empty text, so a key dropped from
    // the configuration resets its field.
    const auto flag = [this](const char *key) { return m_data.value(QLatin1String(key)).toBool(false); };
    const auto text = [this](const char *key) { return m_data.value(QLatin1String(key)).toString(); };
    m_updateTitle = text("updateTitle");
    m_updateText = text("updateText");
    m_forceUpdate = flag("forceUpdate");
    m_forceUpdateDebug = flag("forceUpdateDebug");
    m_infoUpdate = flag("infoUpdate");
    m_infoUpdateDebug = flag("infoUpdateDebug");
    m_version = wholeNumber(m_data.value(QLatin1String("version")));
}

RemoteSettingsRequest::RemoteSettingsRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
    , m_platform(MacOS)
{
    // The base constructor without a manager leaves init() to us, so the global request handler
    // sees this request once, fully set up.
    init();
}

RemoteSettingsRequest::RemoteSettingsRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

QString RemoteSettingsRequest::platformUrl() const
{
    if (m_platform != MacOS)
        return {};
    const ApplicationSettings *settings = ApplicationSettings::instance();
    QUrl url = settings ? settings->updateUrl() : DeploymentSettings::current().updateHost;
    if (url.isEmpty())
        return {};
    // Replaces whatever path the configured URL had; scheme, host and port stay.
    url.setPath(QStringLiteral("/software/brisa/update_config_macos.json"));
    return url.toString();
}

void RemoteSettingsRequest::init()
{
    setUrl(QUrl(platformUrl()));
    setName(QStringLiteral("RemoteSettings"));
    setCookies(false);
    setResponseRequired(true);
    setKeepResponse(true);
    // The request layer narrows this to the request's own origin while the request carries
    // credentials (the bearer token among them).
    setRedirects(QNetworkRequest::NoLessSafeRedirectPolicy);
    SimpleNet::JSONRequest::init();
    updateReady();
}

bool RemoteSettingsRequest::request()
{
    // An empty address is how platformUrl() reports a platform without a configuration; reload()
    // then discards the request and returns false.
    if (url().isEmpty()) {
        qInfo() << "RemoteSettings not implemented for" << m_platform;
        return false;
    }
    return SimpleNet::JSONRequest::request();
}

} // namespace ZelkoApp
