/*
 * Puts a shell script named xdg-open first on PATH, so that a lookup of that name runs the script,
 * which appends its first argument to a log. Call install() first; opened() then reads the log and
 * clear() deletes it.
 */
#include "fakeopener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

namespace FakeOpener {

namespace {
QTemporaryDir *s_folder = nullptr;

QString logPath() { return s_folder ? s_folder->filePath(QStringLiteral("opened.log")) : QString(); }
} // namespace

void install(const QString &parentFolder)
{
    // A repeat call keeps the first folder and does not extend PATH again.
    if (s_folder)
        return;
    // Being static, the folder lasts until the program exits.
    static QTemporaryDir folder(parentFolder + QStringLiteral("/fakebin-XXXXXX"));
    s_folder = &folder;
    QFile file(s_folder->filePath(QStringLiteral("xdg-open")));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fake xdg-open");
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(logPath()).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", s_folder->path().toUtf8() + ':' + qgetenv("PATH"));
    qunsetenv("BROWSER");
}

QStringList opened()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void clear() { QFile::remove(logPath()); }

} // namespace FakeOpener
