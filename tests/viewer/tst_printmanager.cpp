// Printing through the system's HTML handler. Under Xvfb with a fake xdg-open the hand-over is
// accepted; on the offscreen platform Qt opens nothing, which is the refusal path.
#include "fakeopener.h"
#include "paths.h"
#include "printmanager.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using Printmanager::PrintmanagerBase;

namespace {

// Serves both as the name of the product's folder and as the id that the success and failure
// signals carry.
const QString ProductId = QStringLiteral("kivo-print-1");

// Worked out anew on each call, because the path depends on XDG_DATA_HOME and imagesInTheDataPath
// changes that for a while.
QString productFolder() { return Paths::kivo(ProductId); }

// A file that cannot be opened reads as empty, which never equals a page, so a missing print file
// fails the comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folder and counts a short write as a failure, so callers can rely on the
// whole content having been accepted.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Gives the permission bits, or -1 when the file cannot be examined, which equals no mode. The
// mask removes the file type: 0100600 becomes 0600.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The page the print file must hold around the fragment as it comes out.
QByteArray page(QString fragment)
{
    // The test rows are written with placeholders because both folders are known only at run time:
    // {P} stands for the product folder and {T} for the temporary root. Tests that need another
    // folder pass it in already filled in.
    fragment.replace(QStringLiteral("{P}"), productFolder());
    fragment.replace(QStringLiteral("{T}"), Paths::tempRoot());
    return (QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"
                           "<body onload=\"window.print()\">")
            + fragment + QStringLiteral("</body></head></html>"))
        .toUtf8();
}

// The two good images differ in colour, so a mix-up of the copies shows in the pixel comparison.
// kaputt.png exists but cannot be decoded, while fehlt.png is deliberately not created.
void makeProduct()
{
    QDir().mkpath(productFolder() + QStringLiteral("/images"));
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(productFolder() + QStringLiteral("/images/a.png")));
    image.fill(Qt::blue);
    QVERIFY(image.save(productFolder() + QStringLiteral("/images/b.png")));
    QVERIFY(writeFile(productFolder() + QStringLiteral("/images/kaputt.png"), "no image at all"));
}

void removePrintFile()
{
    // The result is not looked at, since there may be no file to remove. What counts is that none
    // is there afterwards.
    QFile::remove(PrintmanagerBase::printFile());
    QVERIFY(!QFileInfo::exists(PrintmanagerBase::printFile()));
}

} // namespace

// The hand-over accepted (Xvfb, fake opener).
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        FakeOpener::install(Paths::tempRoot());
        makeProduct();
    }

    void init()
    {
        FakeOpener::clear();
        // Copies left by an earlier test would make the existence checks pass or fail wrongly, so
        // the names of all images used here are removed.
        for (const char *name : {"a.png", "b.png", "kaputt.png", "fehlt.png"})
            QFile::remove(Paths::temp(QLatin1String(name)));
        removePrintFile();
    }

    void printFile_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("copies");

        // An image source is turned into the name of its copy in the temporary folder, and the
        // images/ part is dropped.
        QTest::newRow("image")
            << "<p>Aufgabe 1</p><img src=\"images/a.png\">" << "<p>Aufgabe 1</p><img src=\"file://localhost/{T}/a.png\">"
            << QStringList{"a.png"};
        // Only the source itself changes, and the attributes before and after it stay as they
        // were.
        QTest::newRow("image with attributes after its source")
            << "<img src=\"images/a.png\" width=\"20\" alt=\"A\"><img class=\"x\" src=\"images/b.png\" />"
            << "<img src=\"file://localhost/{T}/a.png\" width=\"20\" alt=\"A\"><img class=\"x\" src=\"file://localhost/{T}/b.png\" />"
            << QStringList{"a.png", "b.png"};
        // A source outside images/ keeps its relative path behind the product folder, and nothing
        // is copied.
        QTest::newRow("script: prefixed, no copy")
            << "<script src=\"js/app.js\"></script><p>x</p>" << "<script src=\"file://localhost/{P}/js/app.js\"></script><p>x</p>"
            << QStringList{};
        // The word in the heading must not make the script count as an image.
        QTest::newRow("images only before the first source")
            << "<h1>images</h1><script src=\"js/app.js\"></script>"
            << "<h1>images</h1><script src=\"file://localhost/{P}/js/app.js\"></script>" << QStringList{};
        // The prefix is put before any source, even one that is already a complete address.
        QTest::newRow("web address prefixed too")
            << "<iframe src=\"https://example.test/seite.html\"></iframe>"
            << "<iframe src=\"file://localhost/{P}/https://example.test/seite.html\"></iframe>" << QStringList{};
        // The match takes in the src at the end of data-src. The script that follows shows that
        // each source is judged by itself and the image before it has no influence.
        QTest::newRow("inside a longer attribute name, image then script")
            << "<img data-src=\"images/a.png\"><script src=\"js/app.js\"></script>"
            << "<img data-src=\"file://localhost/{T}/a.png\"><script src=\"file://localhost/{P}/js/app.js\"></script>"
            << QStringList{"a.png"};
        // There is no source to replace, so the text must come out unchanged, byte for byte in
        // UTF-8.
        QTest::newRow("UTF-8 text") << "<p>Übung – Größe €</p>" << "<p>Übung – Größe €</p>" << QStringList{};
    }

    void printFile()
    {
        QFETCH(QString, fragment);
        QFETCH(QString, expected);
        QFETCH(QStringList, copies);

        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        QSignalSpy failed(&printer, &PrintmanagerBase::printFailed);
        printer.print(fragment, ProductId);
        // Checked without waiting, because print() sends its signal before it returns.
        QCOMPARE(success.count(), 1);
        QCOMPARE(success.at(0).at(0).toString(), ProductId);
        QCOMPARE(failed.count(), 0);

        const QString path = PrintmanagerBase::printFile();
        QCOMPARE(readAll(path), page(expected));
        // The print may hold a user's work, so only the owner may read the file. The image copies
        // below have to meet the same rule.
        QCOMPARE(modeOf(path), 0600);
        // Goes through both images in every row and checks absence as well as presence: for the
        // first row a.png has to exist and b.png must not.
        for (const QString &copy : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
            const QString target = Paths::temp(copy);
            QCOMPARE(QFileInfo::exists(target), copies.contains(copy));
            if (copies.contains(copy)) {
                QCOMPARE(modeOf(target), 0600);
                // Compares decoded pixels and not bytes, so the copy may be encoded differently
                // from its source.
                QCOMPARE(QImage(target), QImage(productFolder() + QStringLiteral("/images/") + copy));
            }
        }
        // Polled, since the opener is a separate process that may report after print() has
        // returned.
        QTRY_COMPARE(FakeOpener::opened(), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    }

    void imagesInTheDataPath()
    {
        // The product folder itself lies below a folder named "images".
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        // Moves the data folder below a name that contains "images", so that the complete path of
        // the script does too. The check on the next line makes sure this precondition holds.
        qputenv("XDG_DATA_HOME", previous + "/images-and-more");
        QVERIFY(Paths::kivo(ProductId).contains(QLatin1String("images")));
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        printer.print(QStringLiteral("<script src=\"js/app.js\"></script>"), ProductId);
        // Read while the changed variable still applies, since this is the folder that the print
        // used.
        const QString folder = Paths::kivo(ProductId);
        // Put back before the comparisons that follow, as a failing one leaves the function at
        // once.
        qputenv("XDG_DATA_HOME", previous);
        QCOMPARE(success.count(), 1);
        QCOMPARE(readAll(PrintmanagerBase::printFile()),
                 page(QStringLiteral("<script src=\"file://localhost/%1/js/app.js\"></script>").arg(folder)));
        // Had the path been taken for an image, a copy of the script would have been attempted
        // here.
        QVERIFY(!QFileInfo::exists(Paths::temp(QStringLiteral("app.js"))));
        QTRY_COMPARE(FakeOpener::opened().size(), 1);
    }

    void secondPrintReplacesTheFirst()
    {
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        // The first text is longer than the second, so any remainder of it in the file would show
        // in the comparison below.
        printer.print(QStringLiteral("<p>erste Seite mit mehr Text</p>"), ProductId);
        printer.print(QStringLiteral("<p>zweite</p>"), ProductId);
        QCOMPARE(success.count(), 2);
        QCOMPARE(readAll(PrintmanagerBase::printFile()), page(QStringLiteral("<p>zweite</p>")));
        const QString url = QUrl::fromLocalFile(PrintmanagerBase::printFile()).toString(QUrl::FullyEncoded);
        // Both prints use the same file, so the opener gets the same address twice.
        QTRY_COMPARE(FakeOpener::opened(), (QStringList{url, url}));
    }

    void unreadableImageStillPrints()
    {
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        // Has to be announced before print() is called. QtTest also fails the test if an announced
        // message does not appear, so this checks that the warning is given.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to write Image! .*kaputt\\.png")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to write Image! .*fehlt\\.png")));
        // The good image comes last, which shows that the two failures do not stop the work on the
        // sources after them.
        printer.print(QStringLiteral("<img src=\"images/kaputt.png\"><img src=\"images/fehlt.png\"><img src=\"images/a.png\">"),
                      ProductId);
        QCOMPARE(success.count(), 1);
        // The failed copies leave references to files that do not exist.
        QCOMPARE(readAll(PrintmanagerBase::printFile()),
                 page(QStringLiteral("<img src=\"file://localhost/{T}/kaputt.png\"><img src=\"file://localhost/{T}/fehlt.png\">"
                                     "<img src=\"file://localhost/{T}/a.png\">")));
        QVERIFY(!QFileInfo::exists(Paths::temp(QStringLiteral("kaputt.png"))));
        QVERIFY(QFileInfo::exists(Paths::temp(QStringLiteral("a.png"))));
        QTRY_COMPARE(FakeOpener::opened().size(), 1);
    }

    void unsafeIdTouchesNothing_data()
    {
        // Ids that are empty or could lead out of the product's own folder. The one with a
        // separator ends in the id of an existing product, and the backslash counts as unsafe on
        // this platform too.
        QTest::addColumn<QString>("kivoId");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent folder") << QStringLiteral("..");
        QTest::newRow("separator") << QStringLiteral("../kivo-print-1");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void unsafeIdTouchesNothing()
    {
        QFETCH(QString, kivoId);
        // Known content is put in place first, so that both overwriting and deleting the file
        // would be noticed.
        QVERIFY(writeFile(PrintmanagerBase::printFile(), "earlier print"));
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        QSignalSpy failed(&printer, &PrintmanagerBase::printFailed);
        printer.print(QStringLiteral("<img src=\"images/a.png\">"), kivoId);
        QCOMPARE(failed.count(), 1);
        // The failure signal carries the refused id exactly as it was passed in.
        QCOMPARE(failed.at(0).at(0).toString(), kivoId);
        QCOMPARE(success.count(), 0);
        QCOMPARE(readAll(PrintmanagerBase::printFile()), QByteArray("earlier print"));
        QVERIFY(!QFileInfo::exists(Paths::temp(QStringLiteral("a.png"))));
        QCOMPARE(FakeOpener::opened(), QStringList());
    }

    void failedWriteKeepsThePreviousFile()
    {
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        QSignalSpy failed(&printer, &PrintmanagerBase::printFailed);
        // This print succeeds and leaves the file that the failing one below must not damage.
        printer.print(QStringLiteral("<p>gedruckt</p>"), ProductId);
        QCOMPARE(success.count(), 1);
        QTRY_COMPARE(FakeOpener::opened().size(), 1);

        // Files of this process may not grow beyond 16 KiB for the next print.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit fails with an error and does not end the
        // process.
        rlimit previous {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        rlimit small = previous;
        small.rlim_cur = 16 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to write content to html file!")));
        // The text has 65536 characters, four times the limit of 16384 bytes, so it cannot be
        // written completely.
        printer.print(QStringLiteral("<p>%1</p>").arg(QString(64 * 1024, QLatin1Char('x'))), ProductId);
        // Lifted again before the checks, because the limit holds for every file this process
        // writes, including a test log.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previous), 0);

        QCOMPARE(failed.count(), 1);
        // Still 1 from the first print, so the failed one has reported no success.
        QCOMPARE(success.count(), 1);
        QCOMPARE(readAll(PrintmanagerBase::printFile()), page(QStringLiteral("<p>gedruckt</p>")));
        QCOMPARE(FakeOpener::opened().size(), 1);
        // No half-written file is left beside it.
        const QStringList left = QDir(Paths::tempRoot()).entryList({QStringLiteral("zelko_print*")}, QDir::Files | QDir::Hidden);
        // The pattern also matches names with something added after the usual one, such as a
        // temporary file used while writing.
        QCOMPARE(left, QStringList{QStringLiteral("zelko_print.html")});
    }
};

// The hand-over refused (offscreen): nothing opened, printFailed.
class TestPrintRefused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The opener is installed here as well, so that its empty list at the end shows that it
        // was not called.
        FakeOpener::install(Paths::tempRoot());
        makeProduct();
    }

    void refusedHandOver()
    {
        PrintmanagerBase printer;
        QSignalSpy success(&printer, &PrintmanagerBase::printSuccess);
        QSignalSpy failed(&printer, &PrintmanagerBase::printFailed);
        // The warning is required and not just tolerated: the test fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open File")));
        printer.print(QStringLiteral("<p>x</p>"), ProductId);
        // The page itself can be written here, so the failure comes from the refused hand-over
        // alone.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), ProductId);
        QCOMPARE(success.count(), 0);
        QCOMPARE(FakeOpener::opened(), QStringList());
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QDir().mkpath(Paths::data());
    // The platform plugin decides which class runs, and one process runs only one of them.
    // Covering both paths takes two runs, for example one under Xvfb and one with QT_QPA_PLATFORM
    // set to offscreen.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        TestPrintRefused test;
        return QTest::qExec(&test, argc, argv);
    }
    TestPrinting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printmanager.moc"
