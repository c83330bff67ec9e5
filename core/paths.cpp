/*
 * Names the application's folders, prepares them at start and guards deletions. The path methods
 * derive from Qt's standard locations, and the temp paths go through tempRoot(), which checks for
 * a private folder on each call. ensurePaths() creates the folders and clears leftovers.
 */
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString location(QStandardPaths::StandardLocation type)
{
    return QStandardPaths::writableLocation(type);
}

// Creates folder with mode 0700 when missing and checks that it is a private folder of this user.
bool ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // An existing entry is no failure yet; the checks below decide whether it can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat() does not follow links, so a symbolic link to a folder fails the S_ISDIR test, as
    // does a folder of another user.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // 0077 masks the rights of group and others: mode 0755 leaves 0055 and is tightened to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString Paths::joined(const QString &loc, const QString &name)
{
    // Avoids a double slash: "/a" with "/b" or "b" gives "/a/b".
    if (name.startsWith(QLatin1Char('/')))
        return loc + name;
    return QStringLiteral("%1/%2").arg(loc, name);
}

QString Paths::data() { return location(QStandardPaths::AppLocalDataLocation); }
QString Paths::data(const QString &name) { return joined(data(), name); }
QString Paths::cache() { return location(QStandardPaths::CacheLocation); }
QString Paths::cache(const QString &name) { return joined(cache(), name); }
QString Paths::kivo(const QString &id) { return QStringLiteral("%1/kivos/%2").arg(data(), id); }
QString Paths::temp(const QString &name) { return QStringLiteral("%1/%2").arg(tempRoot(), name); }
QString Paths::external()
{
    return location(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelko/brisa/external");
}
QString Paths::sdCard() { return data(); }
QString Paths::sdCard(const QString &name) { return data(name); }
QString Paths::user(const QString &name) { return QStringLiteral("%1/%2").arg(data(), name); }

QString Paths::tempRoot()
{
    // The user id keeps users who share one temp location apart.
    const QString preferred = QStringLiteral("%1/brisa-%2").arg(location(QStandardPaths::TempLocation)).arg(::geteuid());
    if (ensurePrivateFolder(preferred))
        return preferred;
    // mkdir() creates a single level, so the cache folder must exist before its tmp folder can be
    // made.
    QDir().mkpath(cache());
    const QString fallback = cache() + QStringLiteral("/tmp");
    ensurePrivateFolder(fallback);
    return fallback;
}

void Paths::ensurePaths()
{
    QDir().mkpath(data());
    // The data folder holds the session and other token files: this user only.
    QFile::setPermissions(data(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(cache());
    // An empty id yields the parent folder of all the content folders.
    QDir().mkpath(kivo(QString()));
    // What an unpacking killed midway left behind; the content folders themselves are whole.
    QDir staging(data(QStringLiteral("kivos-staging")));
    if (staging.exists())
        staging.removeRecursively();
    QDir().mkpath(temp(QString()));
    QDir externalFolder(external());
    // The external folder starts each run empty; nothing stored there survives a restart.
    if (externalFolder.exists())
        externalFolder.removeRecursively();
    QDir().mkpath(externalFolder.absolutePath());
}

bool Paths::isSafeSegment(const QString &segment)
{
    // "." and ".." contain no separator and would pass the loop below, yet would lead out of the
    // intended folder.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
        return false;
    for (const QChar c : segment) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

static QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the cleaned absolute path then
    // stands in, with links left unresolved.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool Paths::isStrictlyInside(const QString &path, const QString &root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    const QString r = resolved(root);
    const QString p = resolved(path);
    // The added slash keeps /d/kivos2 from counting as inside /d/kivos, and the length test
    // excludes the root itself.
    return p.length() > r.length() + 1 && p.startsWith(r + QLatin1Char('/'));
}

bool Paths::removeRecursivelyInside(const QString &path, const QString &root)
{
    // A path equal to root is refused too, so this cannot delete the root folder as a whole.
    if (!isStrictlyInside(path, root))
        return false;
    return QDir(path).removeRecursively();
}
