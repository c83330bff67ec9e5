// Unpacking a package archive: files replaced and others kept, hostile and damaged archives
// refused as a whole with the installed copy left byte for byte, links in the installed copy
// never written through, and a content folder that changes only in one step.
#include "packageunpacker.h"
#include "paths.h"
#include "zipwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ZelkoApp;

// Writes small archives into a temporary folder, hands them to PackageUnpacker::unpack and
// compares the returned code and the files on disk with what each case expects. init() empties
// that folder before each test and sets the target, staging and outside paths, so the tests share
// fields but no files. Refusal tests take a picture of the tree before and after the call; the
// others read single files back. Only the start-up test works on the folders of Paths instead.
Q_DECLARE_METATYPE(ZipEntry)

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker, not an empty array, so a missing file never
    // compares equal to an empty one and the failure text names the cause.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile creates no parent folders, so they are made first. A failed QVERIFY below leaves only
    // this helper: the test is marked as failed, but its caller runs on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Every entry below root: files with their bytes, folders and links marked.
QMap<QString, QByteArray> tree(const QString &root)
{
    // The map sorts by relative path, so two pictures compare equal whatever order the file system
    // lists its entries in.
    QMap<QString, QByteArray> entries;
    // Hidden and System bring in dot files and broken links, which would otherwise be missed as
    // leftovers. Without FollowSymlinks the iterator lists a linked folder but does not enter it.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(root).relativeFilePath(path);
        // The link check has to come first: isDir() follows a link, so a link to a folder would
        // otherwise be recorded as a plain folder.
        if (info.isSymLink())
            entries.insert(name, "<link " + info.symLinkTarget().toUtf8() + ">");
        else if (info.isDir())
            entries.insert(name, "<folder>");
        else
            entries.insert(name, readFile(path));
    }
    return entries;
}

QByteArray text(int n, const char *seed)
{
    // Numbered lines make every position distinct, so lost or swapped blocks show up. text(3, "c")
    // gives "c0", "c1", "c2", each with a line feed; n = 0 gives an empty array.
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += QByteArray(seed) + QByteArray::number(i) + '\n';
    return out;
}

} // namespace

class PackageUnpackerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_target;
    QString m_staging;
    QString m_outside;

    QString archive(const QList<ZipEntry> &entries, const QString &name = QStringLiteral("a.zip"))
    {
        // A second archive of the same name within a test overwrites the first, so tests needing
        // two pass a name. The file is closed when it leaves scope, before the caller unpacks it.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(ZipWriter::make(entries));
        return path;
    }

    // An installed copy: two files in two folders.
    void installOldCopy()
    {
        // Starts from nothing, so that only these two files are there. The refusal rows replace
        // index.html, while media/keep.txt shows that files outside the package survive too.
        QDir(m_target).removeRecursively();
        writeFile(m_target + QStringLiteral("/index.html"), "old index");
        writeFile(m_target + QStringLiteral("/media/keep.txt"), "kept");
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_target = m_dir.filePath(QStringLiteral("kivos/S1"));
        m_staging = m_dir.filePath(QStringLiteral("staging"));
        m_outside = m_dir.filePath(QStringLiteral("outside"));
        // Clears what the previous test or data row left and creates the same path again. Target
        // and staging are only named here, not created, so unpack() also has to cope with both
        // missing.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QDir().mkpath(m_outside);
        writeFile(m_outside + QStringLiteral("/victim.txt"), "untouched");
    }

    void unpacksIntoNewAndInstalledFolders()
    {
        // 20000 lines of 7 fixed bytes plus the digits of the number make 228890 bytes, so one
        // entry is far larger than its neighbours.
        const QByteArray big = text(20000, "Zeile ");
        // The name holds the UTF-8 bytes c3 a4, and the file is looked up below as U+00E4. The
        // "deep" entry has no folder entries of its own, so its parents must be made from the
        // path.
        const QString first = archive({ZipEntry::folder("media/"), ZipEntry::file("index.html", "v1", false),
                                       ZipEntry::file("media/b\xc3\xa4r.txt", big), ZipEntry::file("a/b/c/d.txt", "deep")});
        QCOMPARE(PackageUnpacker::unpack(first, m_target, m_staging), int(PackageUnpacker::Ok));
        QCOMPARE(readFile(m_target + QStringLiteral("/media/b\u00e4r.txt")), big);
        QCOMPARE(readFile(m_target + QStringLiteral("/a/b/c/d.txt")), QByteArray("deep"));

        // A second package replaces its own files and keeps the others.
        writeFile(m_target + QStringLiteral("/local.txt"), "mine");
        // This package names neither local.txt nor anything in media, so both must come through
        // the exchange of the content folder unchanged.
        const QString second = archive({ZipEntry::file("index.html", "v2"), ZipEntry::file("new/x.txt", "x")}, "b.zip");
        QCOMPARE(PackageUnpacker::unpack(second, m_target, m_staging), int(PackageUnpacker::Ok));
        QCOMPARE(readFile(m_target + QStringLiteral("/index.html")), QByteArray("v2"));
        QCOMPARE(readFile(m_target + QStringLiteral("/new/x.txt")), QByteArray("x"));
        QCOMPARE(readFile(m_target + QStringLiteral("/local.txt")), QByteArray("mine"));
        QCOMPARE(readFile(m_target + QStringLiteral("/media/b\u00e4r.txt")), big);
        // Nothing stays behind in the staging folder.
        QVERIFY(QDir(m_staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void refusesBadArchivesAndKeepsTheInstalledCopy_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<int>("code");
        // Nearly all rows begin with this valid entry. If unpacking went straight into the target,
        // index.html would already read "new" when the bad entry is met, and the tree comparison
        // would fail.
        const ZipEntry good = ZipEntry::file("index.html", "new");
        const int refused = PackageUnpacker::Refused;
        QTest::newRow("absolute name") << QList<ZipEntry>{good, ZipEntry::file("/tmp/evil.txt", "x")} << refused;
        QTest::newRow("drive letter") << QList<ZipEntry>{good, ZipEntry::file("C:/evil.txt", "x")} << refused;
        // Seen from kivos/S1 this name resolves to kivos/outside/victim.txt: the first ".." only
        // undoes "a", the second leaves the target.
        QTest::newRow("dot-dot segment") << QList<ZipEntry>{good, ZipEntry::file("a/../../outside/victim.txt", "x")} << refused;
        QTest::newRow("dot-dot alone") << QList<ZipEntry>{good, ZipEntry::file("../victim.txt", "x")} << refused;
        QTest::newRow("backslash") << QList<ZipEntry>{good, ZipEntry::file("..\\outside\\victim.txt", "x")} << refused;
        // The length is given because a QByteArray made from a plain C string ends at the NUL and
        // would hold just "a". The seven bytes are a, NUL, b, the dot and txt.
        QTest::newRow("NUL") << QList<ZipEntry>{good, ZipEntry::file(QByteArray("a\0b.txt", 7), "x")} << refused;
        QTest::newRow("control character") << QList<ZipEntry>{good, ZipEntry::file("a\nb.txt", "x")} << refused;
        QTest::newRow("listed twice") << QList<ZipEntry>{good, ZipEntry::file("index.html", "other")} << refused;
        QTest::newRow("file and folder of one name")
            << QList<ZipEntry>{good, ZipEntry::folder("index.html/")} << refused;
        QTest::newRow("file below a file") << QList<ZipEntry>{good, ZipEntry::file("index.html/x", "x")} << refused;
        // The high octal digits are the POSIX file type: 0120000 a link, 0020000 a character
        // device, 0010000 a fifo. For the link the entry's content is its destination.
        QTest::newRow("link") << QList<ZipEntry>{good, ZipEntry::withMode("link", 0120777, "../../outside/victim.txt")} << refused;
        QTest::newRow("device") << QList<ZipEntry>{good, ZipEntry::withMode("dev", 020644)} << refused;
        QTest::newRow("fifo") << QList<ZipEntry>{good, ZipEntry::withMode("fifo", 010644)} << refused;
        QTest::newRow("no file at all") << QList<ZipEntry>{ZipEntry::folder("empty/")} << refused;
        // Names and types are valid here, so the fault shows only once the data is read. The
        // expected code is therefore not Refused, and it is the same for the stored entry below.
        ZipEntry crc = ZipEntry::file("media/keep.txt", text(100, "c"));
        crc.wrongCrc = true;
        QTest::newRow("wrong CRC") << QList<ZipEntry>{good, crc} << int(-105);
        ZipEntry storedCrc = ZipEntry::file("b.txt", "stored", false);
        storedCrc.wrongCrc = true;
        QTest::newRow("wrong CRC, stored") << QList<ZipEntry>{good, storedCrc} << int(-105);
        // 300 bytes exceed the 255 that usual Linux file systems allow for one name. The name
        // passes the checks on names and fails only when the file is created.
        QTest::newRow("name too long to write")
            << QList<ZipEntry>{good, ZipEntry::file(QByteArray(300, 'n'), "x")} << int(PackageUnpacker::WriteFailed);
    }

    void refusesBadArchivesAndKeepsTheInstalledCopy()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(int, code);
        installOldCopy();
        // The picture covers the whole temporary folder, not just the target, so a file written
        // beside the target or over outside/victim.txt is seen too.
        const auto before = tree(m_dir.path());
        // The archive is written while the arguments are evaluated, after the first picture, which
        // is why a.zip is taken out of the second one. Of the staging folder only its own entry is
        // dropped: a file left inside has the key "staging/..." and still fails the comparison.
        QCOMPARE(PackageUnpacker::unpack(archive(entries), m_target, m_staging), code);
        auto after = tree(m_dir.path());
        after.remove(QStringLiteral("a.zip"));
        auto expected = before;
        expected.remove(QStringLiteral("a.zip"));
        // The staging folder may be there, empty.
        after.remove(QStringLiteral("staging"));
        QCOMPARE(after, expected);
    }

    void damagedArchivesKeepTheirZipCode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("code");
        QTest::newRow("not a zip") << QByteArray("<html>Fehler</html>") << -1000;
        QTest::newRow("empty") << QByteArray() << -1000;
        // A zip keeps its directory at the end, so the first half has a valid start but no list of
        // entries.
        const QByteArray whole = ZipWriter::make({ZipEntry::file("index.html", text(2000, "t"))});
        QTest::newRow("cut off") << whole.left(whole.size() / 2) << -1000;
    }

    void damagedArchivesKeepTheirZipCode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, code);
        installOldCopy();
        const auto before = tree(m_target);
        const QString path = m_dir.filePath(QStringLiteral("d.zip"));
        writeFile(path, bytes);
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging), code);
        QCOMPARE(tree(m_target), before);
    }

    // Writes fail here also for root: a file stands where the staging folder must be, or where
    // the content folder's parent must be.
    void unwritablePlacesFail()
    {
        installOldCopy();
        const auto before = tree(m_target);
        const QString path = archive({ZipEntry::file("index.html", "new")});
        writeFile(m_staging, "a file in the folder's place");
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging), int(PackageUnpacker::WriteFailed));
        QCOMPARE(tree(m_target), before);
        // With the file still in place the next case would stop at staging with WriteFailed and
        // never reach the exchange.
        QFile::remove(m_staging);

        writeFile(m_dir.filePath(QStringLiteral("blocked")), "file");
        // Staging works this time, so the files unpack; the failure comes only at the last step,
        // because S2 cannot exist below a plain file.
        QCOMPARE(PackageUnpacker::unpack(path, m_dir.filePath(QStringLiteral("blocked/S2")), m_staging),
                 int(PackageUnpacker::ExchangeFailed));
        QCOMPARE(readFile(m_dir.filePath(QStringLiteral("blocked"))), QByteArray("file"));
    }

    // The installed copy may hold links and hard links; new files replace them, never write
    // through them, and a linked folder is not followed.
    void linksInTheInstalledCopyAreReplaced()
    {
        installOldCopy();
        const QString victim = m_outside + QStringLiteral("/victim.txt");
        QVERIFY(QFile::link(victim, m_target + QStringLiteral("/linked.txt")));
        QVERIFY(QFile::link(m_outside, m_target + QStringLiteral("/folder")));
        // A hard link shares its data with victim.txt, and isSymLink() cannot tell it from a
        // normal file. Opening hard.txt for writing would change the victim, so only a replaced
        // file passes.
        QCOMPARE(::link(QFile::encodeName(victim).constData(),
                        QFile::encodeName(m_target + QStringLiteral("/hard.txt")).constData()), 0);
        const QString path = archive({ZipEntry::file("linked.txt", "new 1"), ZipEntry::file("hard.txt", "new 2"),
                                      ZipEntry::file("folder/victim.txt", "new 3")});
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging), int(PackageUnpacker::Ok));
        QCOMPARE(readFile(victim), QByteArray("untouched"));
        QCOMPARE(tree(m_outside).size(), 1);
        QVERIFY(!QFileInfo(m_target + QStringLiteral("/linked.txt")).isSymLink());
        QVERIFY(!QFileInfo(m_target + QStringLiteral("/folder")).isSymLink());
        QCOMPARE(readFile(m_target + QStringLiteral("/linked.txt")), QByteArray("new 1"));
        QCOMPARE(readFile(m_target + QStringLiteral("/hard.txt")), QByteArray("new 2"));
        QCOMPARE(readFile(m_target + QStringLiteral("/folder/victim.txt")), QByteArray("new 3"));
    }

    void archiveModesAreNotApplied()
    {
        // 0106777 is a regular file with setuid, setgid and all permissions; 041777 is a folder
        // with the sticky bit and all permissions. The masks below demand that the file has no
        // special or execute bits and the folder no special bits and no write access for others.
        const QString path = archive({ZipEntry::withMode("run.sh", 0106777, "#!/bin/sh\n"),
                                      ZipEntry::withMode("open/", 041777)});
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging), int(PackageUnpacker::Ok));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(m_target + QStringLiteral("/run.sh")).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07111, 0u);
        QCOMPARE(::stat(QFile::encodeName(m_target + QStringLiteral("/open")).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07002, 0u);
    }

    void cancelledUnpackingChangesNothing()
    {
        installOldCopy();
        const auto before = tree(m_target);
        // The flag is set before the call, so this covers a cancellation that is already there
        // when unpacking begins, not one arriving midway.
        std::atomic_bool cancel{true};
        const QString path = archive({ZipEntry::file("index.html", "new")});
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging, &cancel), int(PackageUnpacker::Cancelled));
        QCOMPARE(tree(m_target), before);
    }

    // What a killed unpacking left in the application's staging folder goes at the next start;
    // the content folders stay.
    void leftoversGoAtStart()
    {
        QCoreApplication::setApplicationName(QStringLiteral("brisa"));
        Paths::ensurePaths();
        writeFile(Paths::data(QStringLiteral("kivos-staging/S1/index.html")), "half");
        writeFile(Paths::kivo(QStringLiteral("S1")) + QStringLiteral("/index.html"), "whole");
        // This second call plays the next start; the half-written file was put there after the
        // first one.
        Paths::ensurePaths();
        QVERIFY(!QFileInfo::exists(Paths::data(QStringLiteral("kivos-staging/S1"))));
        QCOMPARE(readFile(Paths::kivo(QStringLiteral("S1")) + QStringLiteral("/index.html")), QByteArray("whole"));
    }

    // Many files over several workers: each one whole.
    void manyFilesOverWorkers()
    {
        QList<ZipEntry> entries;
        // The files share seven folders, so workers meet in the same ones: i = 10 goes to f/3/n10.
        // Sizes grow from an empty file at i = 0, and the odd numbers are stored uncompressed.
        for (int i = 0; i < 400; ++i)
            entries.append(ZipEntry::file(QByteArray("f/") + QByteArray::number(i % 7) + "/n" + QByteArray::number(i),
                                          text(i, "w"), i % 2 == 0));
        const QString path = archive(entries);
        QCOMPARE(PackageUnpacker::unpack(path, m_target, m_staging, nullptr, 4), int(PackageUnpacker::Ok));
        for (int i = 0; i < 400; ++i) {
            const QString name = QStringLiteral("%1/f/%2/n%3").arg(m_target).arg(i % 7).arg(i);
            QCOMPARE(readFile(name), text(i, "w"));
        }
    }
};

QTEST_GUILESS_MAIN(PackageUnpackerTest)
#include "tst_packageunpacker.moc"
