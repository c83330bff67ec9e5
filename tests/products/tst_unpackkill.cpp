// An update unpacking in a child process, killed at random moments: after the next start's
// clean-up the content folder is the old copy or the complete new one, never a mix.
#include "packageunpacker.h"
#include "zipwriter.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// Maps each path below root, relative to it, to the file's bytes, so two maps are equal only if
// names and contents all match. Folders are entered as "<folder>", which makes an empty or surplus
// folder count as a difference. A file that cannot be opened is entered as "?", and a missing root
// gives an empty map.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QString name = QDir(root).relativeFilePath(path);
        entries.insert(name, QFileInfo(path).isDir() ? QByteArray("<folder>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?")));
    }
    return entries;
}

// Builds an archive whose content shows which version each file came from. For tag "new ", size
// 60000 and i = 27 the entry is f7/n27, holding "new 27" and then 60000 times 'b' (27 % 26 = 1),
// with false as the last argument because 27 is divisible by 3.
QByteArray version(int files, const QByteArray &tag, int size)
{
    QList<ZipEntry> entries;
    for (int i = 0; i < files; ++i) {
        QByteArray data = tag + QByteArray::number(i);
        data += QByteArray(size, char('a' + i % 26));
        entries.append(ZipEntry::file("f" + QByteArray::number(i % 10) + "/n" + QByteArray::number(i), data, i % 3 != 0));
    }
    return ZipWriter::make(entries);
}

} // namespace

class UnpackKillTest : public QObject
{
    Q_OBJECT

private slots:
    void killedUpdateLeavesOldOrNew()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString oldArchive = dir.filePath("old.zip");
        const QString newArchive = dir.filePath("new.zip");
        const QString target = dir.filePath("kivos/S1");
        const QString staging = dir.filePath("kivos-staging");
        // Names n0 to n149 occur in both archives with different bytes, and n150 to n299 only in
        // the new one, so a half-done update shows either in a file's content or in the set of
        // names.
        for (const auto &[path, bytes] : {std::pair<QString, QByteArray>{oldArchive, version(150, "old ", 20000)},
                                         std::pair<QString, QByteArray>{newArchive, version(300, "new ", 60000)}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        // The two outcomes that may be seen.
        QVERIFY(PackageUnpacker::unpack(oldArchive, target, staging) == 0);
        const auto oldTree = tree(target);
        QVERIFY(PackageUnpacker::unpack(newArchive, target, staging) == 0);
        const auto newTree = tree(target);
        QVERIFY(oldTree != newTree);

        const QString child = QCoreApplication::applicationDirPath() + QStringLiteral("/unpackchild");
        // Runs the child once, and a negative time lets it finish by itself. True means only that
        // the process has ended: its exit code is not looked at, so the caller has to compare the
        // trees.
        const auto run = [&](int killAfterMs) {
            QProcess process;
            process.start(child, {newArchive, target, staging});
            if (!process.waitForStarted(10000))
                return false;
            if (killAfterMs >= 0) {
                // The random moment is the point of the test, not a wait for an event.
                QElapsedTimer timer;
                timer.start();
                // No event loop runs here, so the process state is brought up to date by these
                // short waits. The loop also ends early when the child finishes before its time.
                while (timer.elapsed() < killAfterMs && process.state() == QProcess::Running)
                    process.waitForFinished(1);
                process.kill();
            }
            // The kill takes effect asynchronously. Without this wait the child could still be
            // writing while the caller reads the folder.
            process.waitForFinished(60000);
            return process.state() == QProcess::NotRunning;
        };

        // How long a whole run takes here, to spread the kills over it.
        QDir(target).removeRecursively();
        QVERIFY(PackageUnpacker::unpack(oldArchive, target, staging) == 0);
        QElapsedTimer whole;
        whole.start();
        QVERIFY(run(-1));
        // For 100 ms the later bound is 100 * 12 / 10 + 1 = 121, so kills fall at 0 to 120 ms and
        // some come after the work is done. The floor of 20 ms keeps a spread on a fast machine.
        const int duration = int(qMax<qint64>(20, whole.elapsed()));
        QCOMPARE(tree(target), newTree);

        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < 24; ++round) {
            // Each round must start from the old copy, or a new tree left by the round before
            // would pass for this round's result.
            QDir(target).removeRecursively();
            QVERIFY(PackageUnpacker::unpack(oldArchive, target, staging) == 0);
            const int at = int(QRandomGenerator::global()->bounded(duration * 12 / 10 + 1));
            QVERIFY(run(at));
            // The next start clears what the killed process left.
            PackageUnpacker::removeLeftovers(staging);
            const auto now = tree(target);
            if (now == oldTree)
                ++sawOld;
            else if (now == newTree)
                ++sawNew;
            else
                QFAIL(qPrintable(QStringLiteral("a mix after a kill at %1 ms of %2").arg(at).arg(duration)));
            QVERIFY(!QFileInfo::exists(staging) || QDir(staging).isEmpty());
        }
        // The counts are printed and not checked, because random moments cannot promise that both
        // outcomes occur.
        qInfo() << "old copies" << sawOld << "new copies" << sawNew << "run length" << duration << "ms";
    }
};

QTEST_GUILESS_MAIN(UnpackKillTest)
#include "tst_unpackkill.moc"
