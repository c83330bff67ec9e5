/*
 * Keeps one chosen permission and turns answers from the shared IntentFilter into granted or
 * denied signals. An answer carries only a hash, so onResult() derives the same number from the
 * current permission's system name and ignores answers that do not match.
 */
#include "androidpermission.h"

#include "intentfilter.h"

#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>

#include <cstdlib>

namespace Tamo::MobileComponents {

AndroidPermission::AndroidPermission(QObject *parent)
    : QObject(parent)
{
    connect(IntentFilter::instance(), &IntentFilter::requestPermissionResult, this, &AndroidPermission::onResult);
}

void AndroidPermission::onResult(int hash, bool granted)
{
    if (m_permission == NoPermission)
        return;
    // As a 64-bit value, so that the lowest hash has an absolute value too.
    if (qint64(hash) != qAbs(qint64(hashForPermissionString(stringForPermission(m_permission)))))
        return;
    // The answer of the request decides.
    if (granted)
        emit permissionGranted();
    else
        emit permissionDenied();
}

void AndroidPermission::setPermission(Permission permission)
{
    if (m_permission == permission)
        return;
    m_permission = permission;
    // The new value is stored first, so handlers of this signal and init() both read it.
    emit permissionChanged(permission);
    init();
}

void AndroidPermission::requestPermission()
{
    if (m_permission == NoPermission) {
        qWarning("Cannot grand no permission");
        return;
    }
}

QString AndroidPermission::stringForPermission(Permission permission)
{
    QString key = QString::fromLatin1(QMetaEnum::fromType<Permission>().valueToKey(permission));
    // The first pattern uses up the letter before a capital, so AccessWifiState becomes
    // Access_WifiState; the second then splits that to Access_Wifi_State, which ends as
    // ACCESS_WIFI_STATE.
    static const QRegularExpression capitalRun(QStringLiteral("(.)([A-Z][a-z]+)"));
    static const QRegularExpression lowerThenCapital(QStringLiteral("([a-z0-9])([A-Z])"));
    key.replace(capitalRun, QStringLiteral("\\1_\\2"));
    key.replace(lowerThenCapital, QStringLiteral("\\1_\\2"));
    return key.toUpper();
}

int AndroidPermission::hashForPermissionString(const QString &permission)
{
    return static_cast<int>(qHash(permission, 1339));
}

void AndroidPermission::init() {}
void AndroidPermission::updateGranted() {}
void AndroidPermission::updateRationale() {}

} // namespace Tamo::MobileComponents
