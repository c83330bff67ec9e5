#include "lockedfolder.h"

#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

bool chattr(const QString &flag, const QString &folder)
{
    QProcess process;
    process.start(QStringLiteral("chattr"), {flag, folder});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool canCreateIn(const QString &folder)
{
    QFile probe(folder + QStringLiteral("/.lock-probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace

LockedFolder::LockedFolder(const QString &folder)
    : m_folder(folder)
{
    if (geteuid() == 0)
        m_immutable = chattr(QStringLiteral("+i"), folder);
    else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_active = !canCreateIn(folder);
}

LockedFolder::~LockedFolder()
{
    if (m_immutable)
        chattr(QStringLiteral("-i"), m_folder);
    else
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
