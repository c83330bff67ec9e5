/*
 * Reports whether a version check is due and compares dotted version numbers. The constructor
 * fixes the path of a stamp file in the cache folder. componentComplete() reads the time in that
 * file and lets a recent check win as TooFrequent, while check() never looks at the stamp. Both
 * set Error only when app id and version are filled in, and otherwise leave the status as it was.
 */
#include "versionchecker.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

namespace Tamo::MobileComponents {

VersionChecker::VersionChecker(QObject *parent)
    : QObject(parent)
{
    m_stampFile = QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0)
                  + QStringLiteral("/versioncheck");
}

void VersionChecker::setAppId(const QString &appId)
{
    if (m_appId == appId)
        return;
    m_appId = appId;
    emit appIdChanged(appId);
}

void VersionChecker::setAppVersion(const QString &appVersion)
{
    if (m_appVersion == appVersion)
        return;
    m_appVersion = appVersion;
    emit appVersionChanged(appVersion);
}

void VersionChecker::setStoreUrl(const QUrl &url)
{
    if (m_storeUrl == url)
        return;
    m_storeUrl = url;
    emit storeUrlChanged(url);
}

void VersionChecker::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void VersionChecker::componentComplete()
{
    if (checkedRecently())
        setStatus(TooFrequent);
    else if (!m_appId.isEmpty() && !m_appVersion.isEmpty())
        setStatus(Error); // no store to ask on this platform
}

void VersionChecker::check()
{
    if (!m_appId.isEmpty() && !m_appVersion.isEmpty())
        setStatus(Error);
}

// The stamp is read as milliseconds since the epoch in decimal text. A file that is absent,
// unreadable or not a number counts as no check.
bool VersionChecker::checkedRecently() const
{
    QFile file(m_stampFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 ms = file.readAll().trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(ms);
    if (!last.isValid())
        return true;
    // Only the lower bound is tested, so a time in the future also counts as recent.
    return last >= QDateTime::currentDateTime().addDays(-1);
}

static QVector<qint64> segments(const QString &version)
{
    QVector<qint64> numbers;
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    for (const QString &part : parts)
        numbers.append(part.trimmed().toLongLong()); // a part that is not a number counts as 0
    return numbers;
}

bool VersionChecker::versionNewer(const QString &current, const QString &newVersion)
{
    if (current.isEmpty() || newVersion.isEmpty())
        return false;
    const QVector<qint64> a = segments(current);
    const QVector<qint64> b = segments(newVersion);
    // The first differing part decides, compared as a number: 1.9 against 1.10 is newer because 10
    // > 9. value(i) gives 0 past the end, so 1.2 and 1.2.0 are equal.
    for (int i = 0; i < qMax(a.size(), b.size()); ++i) {
        const qint64 x = a.value(i);
        const qint64 y = b.value(i);
        if (x != y)
            return y > x;
    }
    return false;
}

} // namespace Tamo::MobileComponents
