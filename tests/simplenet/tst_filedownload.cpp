/*
 * Runs FileDownload against a local TestHttpServer and checks what ends up on disk, which outcome
 * signals come and which error is reported, both when the body is written while it arrives and
 * when it is held back until the end. The transfer tests set URL and destination, attach an
 * Outcomes recorder, call request() and wait for "done" before they look at the file. Server,
 * access manager and temporary directory are shared by the whole run, so the tests keep apart by
 * using different file names.
 */
#include "filedownload.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using SimpleNet::FileDownload;
using SimpleNet::Request;

namespace {

// Notes the outcome signals as words in the order they are emitted. It has to be connected before
// request(), and using itself as context ends the connections when it goes out of scope.
class Outcomes : public QObject
{
public:
    explicit Outcomes(Request *request)
    {
        connect(request, &Request::finished, this, [this] { events << "finished"; });
        connect(request, &Request::failed, this, [this] { events << "failed"; });
        connect(request, &Request::aborted, this, [this] { events << "aborted"; });
        connect(request, &Request::done, this, [this] { events << "done"; });
    }
    QStringList events;
};

// Looks at the recorded events, not at new signals, so it also succeeds when "done" came before
// the call. For the same reason a second run on one recorder has to clear the list first.
bool waitDone(Request &request, Outcomes &outcomes)
{
    return QTest::qWaitFor([&] { return outcomes.events.contains("done"); }, 10000);
}

// The marker keeps a file that could not be opened apart from one that is merely empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Closing happens in the destructor, so the bytes are on disk before the download under test
// starts.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Counts the calls of the protected progress step and passes them on; without the call to the base
// class progress() would no longer follow the transfer.
class CountingDownload : public FileDownload
{
public:
    using FileDownload::FileDownload;
    int progressCalls = 0;

protected:
    void onProgressChanged(qint64 received, qint64 total) override
    {
        ++progressCalls;
        FileDownload::onProgressChanged(received, total);
    }
};

} // namespace

class TstFileDownload : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests; if a check fails here, QtTest runs none of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.listen());
        TestRoutes::install(m_server);
    }

    void streamedLargeDownload();
    void bufferedDownload();
    void bufferedEmptyAnswerFails();
    void cannotOpen_data();
    void cannotOpen();
    void unwritableTarget_data();
    void unwritableTarget();
    void brokenTransfer_data();
    void brokenTransfer();
    void errorPageDoesNotReplaceFile();
    void readiness();
    void writeOnReceiveWhileBusy();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

void TstFileDownload::streamedLargeDownload()
{
    // 3145745 bytes are no multiple of the 50000 byte chunk: 62 full chunks and a rest of 45745,
    // so a lost tail would show.
    const qint64 size = 3 * 1024 * 1024 + 17;
    CountingDownload download(&m_network);
    download.setWriteOnReceive(true);
    download.setUrl(m_server.url(QStringLiteral("/large?size=%1&chunk=50000").arg(size)));
    // Neither "neu" nor "neu/tiefer" exists yet, so the download has to create the directories
    // itself.
    download.setDestination(path("neu/tiefer/paket.zip"));
    Outcomes outcomes(&download);
    QSignalSpy progress(&download, &Request::progressChanged);
    QVERIFY(download.request());
    // The reply exists only after request(). No progress is missed, since the event loop first
    // runs in the wait below.
    QSignalSpy replyProgress(download.reply(), &QNetworkReply::downloadProgress);
    QVERIFY(waitDone(download, outcomes));

    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));
    QCOMPARE(download.customError(), 0);
    // While streaming, the body goes to the file and is not kept in memory as well.
    QVERIFY(download.response().isEmpty());
    QCOMPARE(download.progress(), 100);
    QVERIFY(progress.count() > 2);
    QCOMPARE(download.progressCalls, replyProgress.count());
    const QByteArray written = readFile(path("neu/tiefer/paket.zip"));
    QCOMPARE(written.size(), int(size));
    QVERIFY(written == TestRoutes::pattern(0, size));

    // A second run truncates and rewrites the same file.
    download.setUrl(m_server.url("/large?size=1000"));
    QVERIFY(download.request());
    // Still holds the first run's "done", on which the wait would return at once.
    outcomes.events.clear();
    QVERIFY(waitDone(download, outcomes));
    // 1000 bytes over the former 3145745: anything left of the old content would break the
    // comparison.
    QVERIFY(readFile(path("neu/tiefer/paket.zip")) == TestRoutes::pattern(0, 1000));
}

void TstFileDownload::bufferedDownload()
{
    // Streaming is off by default, so the body stays in response() and the file must be a copy of
    // it.
    FileDownload download(&m_network);
    download.setUrl(m_server.url("/json"));
    download.setDestination(path("gepuffert/antwort.json"));
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));
    QCOMPARE(readFile(path("gepuffert/antwort.json")), download.response());
    QVERIFY(download.response().contains("Brisa"));
}

// An empty 200 is a good transfer with nothing to save. It ends failed, and the older file keeps
// its content, so the target must not be truncated before there is data.
void TstFileDownload::bufferedEmptyAnswerFails()
{
    writeFile(path("vorher.dat"), "alter Inhalt");
    FileDownload download(&m_network);
    download.setUrl(m_server.url("/empty"));
    download.setDestination(path("vorher.dat"));
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(download.customError(), int(FileDownload::DataNotSaved));
    // The request only knows that a custom error occurred; the exact cause is in customError(),
    // and the message stays the general one.
    QCOMPARE(download.requestError(), Request::CustomError);
    QCOMPARE(download.errorMessage(), QStringLiteral("Unbekannter Fehler"));
    QCOMPARE(readFile(path("vorher.dat")), QByteArray("alter Inhalt"));
}

// One obstacle, two codes: streaming reports the failed open itself, buffering only that the data
// was not saved.
void TstFileDownload::cannotOpen_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<int>("customError");
    QTest::newRow("streaming") << true << int(FileDownload::CouldNotOpenFile);
    QTest::newRow("buffered") << false << int(FileDownload::DataNotSaved);
}

void TstFileDownload::cannotOpen()
{
    QFETCH(bool, streaming);
    QFETCH(int, customError);
    // A plain file stands where the directory should be, so nothing can be created below it.
    writeFile(path("eine-datei"), "x");
    FileDownload download(&m_network);
    download.setWriteOnReceive(streaming);
    download.setUrl(m_server.url("/large?size=200000"));
    download.setDestination(path("eine-datei/paket.zip")); // the parent is a file
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(download.customError(), customError);
    QCOMPARE(download.requestError(), Request::CustomError);
    QCOMPARE(download.status(), Request::Failed);
    QVERIFY(!download.isBusy());
}

// /dev/full accepts the open and fails every write that reaches it.
void TstFileDownload::unwritableTarget_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("customError");
    // 3 MiB exceed QFile's write buffer, so a write hits the device during the transfer. The 100
    // bytes of the next rows stay in the buffer, and the error appears only when it is flushed on
    // closing.
    QTest::newRow("streaming, write fails") << true << 3 * 1024 * 1024 << int(FileDownload::CouldNotWriteToFile);
    QTest::newRow("streaming, flush at the end fails") << true << 100 << int(FileDownload::CouldNotCloseFile);
    QTest::newRow("buffered, flush at the end fails") << false << 100 << int(FileDownload::CouldNotCloseFile);
}

void TstFileDownload::unwritableTarget()
{
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full");
    QFETCH(bool, streaming);
    QFETCH(int, size);
    QFETCH(int, customError);
    FileDownload download(&m_network);
    download.setWriteOnReceive(streaming);
    download.setUrl(m_server.url(QStringLiteral("/large?size=%1").arg(size)));
    download.setDestination("/dev/full");
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(download.status(), Request::Failed);
    QCOMPARE(download.customError(), customError);
    QCOMPARE(download.requestError(), Request::CustomError);
}

// The cause decides the signal, removeOnError alone decides whether the partial file stays.
void TstFileDownload::brokenTransfer_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("removeOnError");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("fileStays");
    const QStringList aborted{"aborted", "done"};
    const QStringList failed{"failed", "done"};
    QTest::newRow("aborted, partial file kept") << "/partial?size=400000" << false << aborted << true;
    QTest::newRow("aborted, partial file removed") << "/partial?size=400000" << true << aborted << false;
    QTest::newRow("cut short, partial file kept") << "/cut?size=400000" << false << failed << true;
    QTest::newRow("cut short, partial file removed") << "/cut?size=400000" << true << failed << false;
}

void TstFileDownload::brokenTransfer()
{
    QFETCH(QString, route);
    QFETCH(bool, removeOnError);
    QFETCH(QStringList, events);
    QFETCH(bool, fileStays);
    // One file per row, for example "teil-aborted,_partial_file_kept.bin", so a file kept by one
    // row can't disturb the check of another.
    const QString target = path(QStringLiteral("teil-%1.bin").arg(QTest::currentDataTag()).replace(' ', '_'));
    FileDownload download(&m_network);
    download.setWriteOnReceive(true);
    download.setRemoveOnError(removeOnError);
    download.setUrl(m_server.url(route));
    download.setDestination(target);
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    // Waits for bytes on disk before aborting; earlier there would be no partial file to keep or
    // remove. The cut route needs no help, the server ends it.
    if (route.startsWith("/partial")) {
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 5000));
        QVERIFY(download.abort());
    }
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, events);
    QCOMPARE(QFile::exists(target), fileStays);
    // How much arrived depends on timing, so the kept file only has to be a beginning of the
    // pattern.
    if (fileStays)
        QVERIFY(TestRoutes::pattern(0, 200000).startsWith(readFile(target)));
}

// Even when streaming, a 404 must leave the target alone; the error page goes to response()
// instead.
void TstFileDownload::errorPageDoesNotReplaceFile()
{
    writeFile(path("behalten.zip"), "gutes Paket");
    FileDownload download(&m_network);
    download.setWriteOnReceive(true);
    download.setUrl(m_server.url("/notfound"));
    download.setDestination(path("behalten.zip"));
    Outcomes outcomes(&download);
    QVERIFY(download.request());
    QVERIFY(waitDone(download, outcomes));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(download.statusCode(), 404);
    QCOMPARE(download.requestError(), Request::NetworkOrStatusCode);
    QCOMPARE(readFile(path("behalten.zip")), QByteArray("gutes Paket"));
    QVERIFY(download.response().contains("not found"));
}

// A download needs a destination besides the URL; without one request() returns false and sends
// nothing.
void TstFileDownload::readiness()
{
    FileDownload download(&m_network);
    download.setUrl(m_server.url("/json"));
    QVERIFY(!download.isReady());
    QVERIFY(!download.request());
    QSignalSpy destination(&download, &FileDownload::destinationChanged);
    download.setDestination(path("x.json"));
    QCOMPARE(destination.count(), 1);
    QVERIFY(download.isReady());
    download.setDestination(QString());
    QVERIFY(!download.isReady());
}

// The stalled answer keeps the download busy, and in that state the switch is refused with a
// message and without a signal.
void TstFileDownload::writeOnReceiveWhileBusy()
{
    FileDownload download(&m_network);
    download.setName("paket");
    download.setUrl(m_server.url("/stall"));
    download.setDestination(path("stall.bin"));
    QSignalSpy changed(&download, &FileDownload::writeOnReceiveChanged);
    QVERIFY(download.request());
    // Has to be announced before the call that logs it; the test also fails if the message does
    // not come.
    QTest::ignoreMessage(QtCriticalMsg, "FileDownload \"paket\" can't change write behaviour while busy");
    download.setWriteOnReceive(true);
    QVERIFY(!download.writeOnReceive());
    QCOMPARE(changed.count(), 0);
    QVERIFY(download.abort());
}

QTEST_GUILESS_MAIN(TstFileDownload)
#include "tst_filedownload.moc"
