/*
 * Supplies base answers for device, system and build facts, and carries out the few platform
 * actions that Qt can do directly. Answers with no source here are empty or fixed values, and
 * actions with no counterpart have empty bodies that a subclass can override. Setters that keep
 * state store the value first and then emit its change signal. One static pointer names the
 * current object: the constructor sets it and the destructor clears it, so instance() is null
 * until the first object is built.
 */
#include "platformmanager.h"

#include "viewpointer.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QQuickView>
#include <QSysInfo>

namespace Tamo {

PlatformManager *PlatformManager::s_instance = nullptr;

PlatformManager::PlatformManager(QObject *parent)
    : QObject(parent)
{
    // The newest object takes over as instance(); an earlier one is replaced here but not deleted.
    s_instance = this;
    // The cast gives null when there is no application object or only a non-GUI one, and then
    // nothing is connected. This is tried once, so the application has to exist before this object
    // for focus changes to be forwarded.
    if (auto app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusObjectChanged, this, &PlatformManager::focusObjectChanged);
}

PlatformManager::~PlatformManager()
{
    // An older object that dies after a newer one took over must not clear the newer one's
    // pointer: with A built and then B, deleting A leaves instance() at B.
    if (s_instance == this)
        s_instance = nullptr;
}

PlatformManager *PlatformManager::instance() { return s_instance; }

void PlatformManager::ensureInstance()
{
    // The constructor stores the new object in s_instance, so the result of new needs no keeping
    // here. It gets no parent, so no parent object will delete it.
    if (!s_instance)
        new PlatformManager();
}

QString PlatformManager::deviceModel() const { return {}; }
QString PlatformManager::deviceManufacturer() const { return {}; }
QString PlatformManager::deviceProduct() const { return {}; }
QString PlatformManager::appId() const { return {}; }
QString PlatformManager::appVersion() const { return QStringLiteral("4.6.0.0"); }
int PlatformManager::buildNumber() const { return 13; }
QString PlatformManager::osVersion() const { return QSysInfo::productVersion(); }
QString PlatformManager::osInfo() const { return normalizeBlanks(QSysInfo::prettyProductName()); }
QString PlatformManager::buildTime() const { return QStringLiteral("11:27:19"); }
QString PlatformManager::buildDate() const { return QStringLiteral("May 11 2024"); }
QString PlatformManager::buildSource() const { return QStringLiteral("460_with_win"); }
QString PlatformManager::buildSourceLib() const { return QStringLiteral("zelkoOpenssl"); }
QString PlatformManager::buildCommit() const { return QStringLiteral("Undefined"); }
QString PlatformManager::buildCommitLib() const { return QStringLiteral("Undefined"); }
int PlatformManager::apiLevel() const { return 0; }
QString PlatformManager::idfa() const { return {}; }
QColor PlatformManager::iosStatusBarColor() const { return {}; }
void PlatformManager::setIosStatusBarColor(const QColor &) {}

void PlatformManager::setKeepScreenOn(bool on)
{
    // Stopping on an equal value keeps a two-way binding from echoing the same change back and
    // forth.
    if (m_keepScreenOn == on)
        return;
    m_keepScreenOn = on;
    emit keepScreenOnChanged(on);
}

PlatformManager::BackgroundPlayBack PlatformManager::backgroundPlayBack() const { return BackgroundPlayBackDefault; }
void PlatformManager::setBackgroundPlayBack(BackgroundPlayBack) {}
PlatformManager::RingerMode PlatformManager::ringerMode() const { return RingerModeUnknown; }
double PlatformManager::systemVolume() const { return 1.0; }
double PlatformManager::mediaVolume() const { return 1.0; }
Qt::ScreenOrientation PlatformManager::screenOrientation() const { return m_screenOrientation; }

void PlatformManager::setScreenOrientation(Qt::ScreenOrientation orientation)
{
    if (m_screenOrientation == orientation)
        return;
    // Stored before the signal, so a slot that calls screenOrientation() already reads the new
    // value.
    m_screenOrientation = orientation;
    emit screenOrientationChanged(orientation);
}

void PlatformManager::setStatusBarTransparent(bool on)
{
    m_statusBarTransparent = on;
    emit statusBarTransparentChanged();
}

bool PlatformManager::networkActivityIndicatorVisible() const { return false; }
void PlatformManager::setNetworkActivityIndicatorVisible(bool) {}
bool PlatformManager::powersavingEnabled() const { return false; }

QString PlatformManager::userAgent() const
{
    // Fixed text that does not follow osVersion() or the machine the program runs on.
    return QStringLiteral("Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_3_3 like Mac OS X; en-us) AppleWebKit/533.17.9 "
                          "(KHTML, like Gecko) Version/5.0.2 Mobile/8J2 Safari/6533.18.5");
}

QObject *PlatformManager::focusObject() const
{
    return QGuiApplication::focusObject();
}

QString PlatformManager::ipAddress() const
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!iface.isValid() || !(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const auto addresses = QNetworkInterface::allAddresses();
        for (const QHostAddress &address : addresses) {
            if (address.isLoopback() || address.isNull() || address.isMulticast())
                continue;
            const auto protocol = address.protocol();
            if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol)
                return address.toString();
        }
    }
    // An empty string tells the caller that no address qualified, as when no interface other than
    // loopback is up and running.
    return {};
}

QString PlatformManager::normalizeBlanks(const QString &text)
{
    // Splitting at each space and dropping the empty parts removes leading, trailing and repeated
    // spaces, so "  Some   System 10 " becomes "Some System 10". Tabs and line breaks are not
    // split on and stay as they are.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Goes through the virtual setter, so an override takes part, and nothing is emitted when the
// orientation is already the primary one.
void PlatformManager::unlockOrientation() { setScreenOrientation(Qt::PrimaryOrientation); }
void PlatformManager::whiteIosStatusBar() {}
void PlatformManager::blackIosStatusBar() {}
void PlatformManager::setIosStatusBarHidden(bool) {}
int PlatformManager::statusBarHeight() { return 0; }
void PlatformManager::setAndroidStatusBarColor(const QColor &) {}

void PlatformManager::setTaskDescription(const QString &title, const QColor &)
{
    // Only the title has a use here, as the window's title; the colour is ignored. Without a main
    // view the call does nothing.
    if (QQuickView *view = MobileComponents::mainView())
        view->setTitle(title);
}

void PlatformManager::toast(const QString &, bool) {}
void PlatformManager::vibrate(const QVariant &, int) {}
void PlatformManager::cancelVibrate() {}

void PlatformManager::openUrlExternally(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void PlatformManager::playTapSound() {}
void PlatformManager::openAppSettings() {}

QUrl PlatformManager::assetUrl(const QString &path)
{
    // The two literals are joined at compile time, so BRISA_ASSET_FOLDER has to be a macro that
    // expands to a string literal.
    QString result = QStringLiteral(BRISA_ASSET_FOLDER "/assets");
    // Adds the separator only when it is needed: "img/a.png" and "/img/a.png" both end in
    // "/assets/img/a.png", while an empty path gives the assets folder itself with no trailing
    // slash.
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += path;
    return QUrl::fromLocalFile(result);
}

} // namespace Tamo
