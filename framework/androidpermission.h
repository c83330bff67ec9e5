/*
 * Describes a permission by an enum value and offers its state and the outcome of a request to
 * QML. Setting a permission stores it, emits permissionChanged and then runs the init() hook;
 * answers arrive through the private onResult(), which emits the outcome signals.
 */
#pragma once

#include <QObject>
#include <QString>

namespace Tamo::MobileComponents {

// One Android run-time permission: its state and a request for it. Nothing is granted here.
class AndroidPermission : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Permission permission READ permission WRITE setPermission NOTIFY permissionChanged)
    Q_PROPERTY(bool granted READ granted NOTIFY grantedChanged)
    Q_PROPERTY(bool shouldShowRationale READ shouldShowRationale NOTIFY shouldShowRationaleChanged)
public:
    // The key names are data: stringForPermission() builds the system's name from their spelling,
    // so renaming a key changes the permission it stands for.
    enum Permission {
        NoPermission = 0,
        AccessCheckinProperties = 1,
        AccessCoarseLocation = 2,
        AccessFineLocation = 3,
        AccessLocationExtraCommands = 4,
        AccessNetworkState = 5,
        AccessNotificationPolicy = 6,
        AccessWifiState = 7,
        AccountManager = 8,
        AddVoicemail = 9,
        BatteryStats = 10,
        BindAccessibilityService = 11,
        BindAppwidget = 12,
        Camera = 13,
        CaptureAudioOutput = 14,
        CaptureSecureVideoOutput = 15,
        CaptureVideoOutput = 16,
        Flashlight = 17,
        GetAccounts = 18,
        ReadCalendar = 19,
        ReadExternalStorage = 20,
        WriteExternalStorage = 21,
        WriteCalendar = 22,
    };
    Q_ENUM(Permission)

    explicit AndroidPermission(QObject *parent = nullptr);

    Permission permission() const { return m_permission; }
    void setPermission(Permission permission);
    bool granted() const { return m_granted; }
    bool shouldShowRationale() const { return m_shouldShowRationale; }

    Q_INVOKABLE void requestPermission();

    // The system's name of a permission: AccessCoarseLocation becomes ACCESS_COARSE_LOCATION.
    static QString stringForPermission(Permission permission);
    // The seed is fixed, so equal names give equal hashes within a run. The cast can make the
    // result negative; onResult() compares against the absolute value.
    static int hashForPermissionString(const QString &permission);

signals:
    void permissionChanged(Tamo::MobileComponents::AndroidPermission::Permission permission);
    void grantedChanged(bool granted);
    void shouldShowRationaleChanged(bool shouldShowRationale);
    // Exactly one of these two follows an answer that matches the current permission; other
    // answers emit neither.
    void permissionGranted();
    void permissionDenied();

protected:
    virtual void init();
    virtual void updateGranted();
    virtual void updateRationale();

private:
    void onResult(int hash, bool granted);

    Permission m_permission = NoPermission;
    bool m_granted = false;
    bool m_shouldShowRationale = true;
};

} // namespace Tamo::MobileComponents
