/*
 * Gives QML and C++ code one object from which to read device and build facts and ask for platform
 * actions. Apart from keepScreenOn(), statusBarTransparent(), focusObject() and ipAddress(), the
 * property getters are virtual, so a subclass can put a real platform behind the same properties.
 * Callers reach the current object through instance(), and ensureInstance() makes a base object
 * when there is none. A subclass object that should be the current one can therefore simply be
 * built first.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariant>

namespace Tamo {

// Facts about the device, the operating system and the build, and a few platform actions.
class PlatformManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "hollin.Mobile.PlatformManager")
    Q_PROPERTY(QString deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(QString deviceManufacturer READ deviceManufacturer CONSTANT)
    Q_PROPERTY(QString deviceProduct READ deviceProduct CONSTANT)
    Q_PROPERTY(QString appId READ appId CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QString osInfo READ osInfo CONSTANT)
    Q_PROPERTY(QString buildTime READ buildTime CONSTANT)
    Q_PROPERTY(QString buildDate READ buildDate CONSTANT)
    Q_PROPERTY(QString buildSource READ buildSource CONSTANT)
    Q_PROPERTY(QString buildSourceLib READ buildSourceLib CONSTANT)
    Q_PROPERTY(QString buildCommit READ buildCommit CONSTANT)
    Q_PROPERTY(QString buildCommitLib READ buildCommitLib CONSTANT)
    Q_PROPERTY(int apiLevel READ apiLevel CONSTANT)
    Q_PROPERTY(QString idfa READ idfa CONSTANT)
    Q_PROPERTY(QString userAgent READ userAgent CONSTANT)
    Q_PROPERTY(bool statusBarTransparent READ statusBarTransparent WRITE setStatusBarTransparent NOTIFY statusBarTransparentChanged)
    Q_PROPERTY(QColor iosStatusBarColor READ iosStatusBarColor WRITE setIosStatusBarColor NOTIFY iosStatusBarColorChanged)
    Q_PROPERTY(bool keepScreenOn READ keepScreenOn WRITE setKeepScreenOn NOTIFY keepScreenOnChanged)
    Q_PROPERTY(BackgroundPlayBack backgroundPlayBack READ backgroundPlayBack WRITE setBackgroundPlayBack NOTIFY backgroundPlayBackChanged)
    Q_PROPERTY(RingerMode ringerMode READ ringerMode NOTIFY ringerModeChanged)
    Q_PROPERTY(double systemVolume READ systemVolume NOTIFY systemVolumeChanged)
    Q_PROPERTY(double mediaVolume READ mediaVolume NOTIFY mediaVolumeChanged)
    Q_PROPERTY(Qt::ScreenOrientation screenOrientation READ screenOrientation WRITE setScreenOrientation NOTIFY screenOrientationChanged)
    Q_PROPERTY(bool networkActivityIndicatorVisible READ networkActivityIndicatorVisible WRITE setNetworkActivityIndicatorVisible NOTIFY networkActivityIndicatorVisibleChanged)
    Q_PROPERTY(QObject *focusObject READ focusObject NOTIFY focusObjectChanged)
    Q_PROPERTY(bool powersavingEnabled READ powersavingEnabled NOTIFY powersavingEnabledChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY ipAddressChanged)

public:
    // The numbers are written out, so the values seen by QML and by stored or passed integers do
    // not shift when an enumerator is added.
    enum BackgroundPlayBack { BackgroundPlayBackDefault = 0, BackgroundPlayBackAllow = 1, BackgroundPlayBackDisallow = 2 };
    // Puts the enumerators into the meta-object, which lets QML use them by name and the property
    // system convert them.
    Q_ENUM(BackgroundPlayBack)
    enum RingerMode { RingerModeUnknown = 0, RingerModeNormal = 1, RingerModeVibrate = 2, RingerModeSilent = 3 };
    Q_ENUM(RingerMode)

    explicit PlatformManager(QObject *parent = nullptr);
    // Virtual through QObject, so a subclass object can be deleted through a base pointer.
    ~PlatformManager() override;

    // Null before the first object is built and after the current one is destroyed, so callers
    // have to check it or call ensureInstance() beforehand.
    static PlatformManager *instance();
    // Does nothing when an object exists, whatever its class, so repeated calls are harmless.
    static void ensureInstance();

    // This getter and the others behind CONSTANT properties have no change signal. QML may read
    // such a property once and keep the result, so an override should give the same answer for the
    // object's whole life.
    virtual QString deviceModel() const;
    virtual QString deviceManufacturer() const;
    virtual QString deviceProduct() const;
    virtual QString appId() const;
    virtual QString appVersion() const;
    virtual int buildNumber() const;
    virtual QString osVersion() const;
    virtual QString osInfo() const;
    virtual QString buildTime() const;
    virtual QString buildDate() const;
    virtual QString buildSource() const;
    virtual QString buildSourceLib() const;
    virtual QString buildCommit() const;
    virtual QString buildCommitLib() const;
    virtual int apiLevel() const;
    virtual QString idfa() const;
    // The base answer is a default-built QColor, which is invalid; test isValid() before using it.
    virtual QColor iosStatusBarColor() const;
    virtual void setIosStatusBarColor(const QColor &color);
    bool keepScreenOn() const { return m_keepScreenOn; }
    // The flag is private and keepScreenOn() is not virtual, so an override has to call this base
    // method for the property to change and its signal to go out.
    virtual void setKeepScreenOn(bool on);
    virtual BackgroundPlayBack backgroundPlayBack() const;
    virtual void setBackgroundPlayBack(BackgroundPlayBack mode);
    virtual RingerMode ringerMode() const;
    virtual double systemVolume() const;
    virtual double mediaVolume() const;
    // The base version returns the value last given to setScreenOrientation(), not a reading from
    // the screen.
    virtual Qt::ScreenOrientation screenOrientation() const;
    virtual void setScreenOrientation(Qt::ScreenOrientation orientation);
    bool statusBarTransparent() const { return m_statusBarTransparent; }
    // As with setKeepScreenOn(), the stored flag is private, so an override has to call the base
    // method to update it.
    virtual void setStatusBarTransparent(bool on);
    virtual bool networkActivityIndicatorVisible() const;
    virtual void setNetworkActivityIndicatorVisible(bool visible);
    virtual bool powersavingEnabled() const;
    virtual QString userAgent() const;
    // Asks QGuiApplication on each call and keeps no pointer of its own. The result is null when
    // nothing has the focus, and the object stays its owner's.
    QObject *focusObject() const;
    // Walks the network interfaces anew on each call, so a caller that needs the address often
    // should keep the result.
    QString ipAddress() const;

    // Collapses runs of blanks to one and trims both ends.
    static QString normalizeBlanks(const QString &text);

    // Q_INVOKABLE lets QML call these actions as methods; the property setters above do not need
    // it, since QML reaches them by assignment.
    Q_INVOKABLE virtual void unlockOrientation();
    Q_INVOKABLE virtual void whiteIosStatusBar();
    Q_INVOKABLE virtual void blackIosStatusBar();
    Q_INVOKABLE virtual void setIosStatusBarHidden(bool hidden);
    // Base answer 0, so a layout that adds this height needs no special case where there is no
    // status bar.
    Q_INVOKABLE virtual int statusBarHeight();
    Q_INVOKABLE virtual void setAndroidStatusBarColor(const QColor &color);
    Q_INVOKABLE virtual void setTaskDescription(const QString &title, const QColor &color = QColor());
    Q_INVOKABLE virtual void toast(const QString &text, bool longDuration = false);
    Q_INVOKABLE virtual void vibrate(const QVariant &args = QVariant(), int repeat = -1);
    Q_INVOKABLE virtual void cancelVibrate();
    Q_INVOKABLE virtual void openUrlExternally(const QUrl &url);
    Q_INVOKABLE virtual void playTapSound();
    Q_INVOKABLE virtual void openAppSettings();
    // The result is a local file URL. Nothing checks that the file exists, so a wrong path shows
    // up only when the URL is loaded.
    Q_INVOKABLE virtual QUrl assetUrl(const QString &path = QString());

signals:
    void statusBarTransparentChanged();
    // The base setter keeps no colour and emits nothing, so a subclass that does keep one has to
    // emit this itself.
    void iosStatusBarColorChanged(const QColor &color);
    void keepScreenOnChanged(bool on);
    // The enum type is written with its full scope because moc records signal arguments as text,
    // and string-based connections and queued delivery look the type up by that name.
    void backgroundPlayBackChanged(Tamo::PlatformManager::BackgroundPlayBack mode);
    // The base mode is fixed at RingerModeUnknown, so this has a use only where a subclass
    // overrides ringerMode() and reports its changes.
    void ringerModeChanged(Tamo::PlatformManager::RingerMode mode);
    void systemVolumeChanged(double volume);
    void mediaVolumeChanged(double volume);
    void screenOrientationChanged(Qt::ScreenOrientation orientation);
    void networkActivityIndicatorVisibleChanged();
    // Relayed from QGuiApplication without its argument; a slot reads focusObject() for the new
    // object.
    void focusObjectChanged();
    void powersavingEnabledChanged();
    void ipAddressChanged();
    // Belongs to no property and is not emitted by the base class; a subclass that hears of low
    // memory can raise it.
    void memoryWarning();

private:
    // Not an owning pointer: it follows the newest object, and the destructor resets it only if it
    // still points to the object being destroyed.
    static PlatformManager *s_instance;
    bool m_statusBarTransparent = false;
    bool m_keepScreenOn = false;
    Qt::ScreenOrientation m_screenOrientation = Qt::PrimaryOrientation;
};

} // namespace Tamo
