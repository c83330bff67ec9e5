// Starting and stopping a node peer as the peer drivers do, with small scripts in place of a peer:
// the start line, what goes to the peer's standard input, the start deadline and failed starts.

#include "nodepeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers the first line of its standard input with its start line; ends with its input.
const char *echoPeer = R"(
let input = '';
process.stdin.on('data', (data) => {
  input += data;
  if (input.includes('\n'))
    process.stdout.write(JSON.stringify({ port: 4711, other: 4712, input: input.trim() }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
)";

} // namespace

class TestPeerProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString peer(const QString &name, const QByteArray &script)
    {
        const QString folder = m_home.filePath(name);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/server.js"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
            return QString();
        return folder;
    }

private slots:
    void startsWritesInputAndRestarts()
    {
        const QString folder = peer(QStringLiteral("echo"), echoPeer);
        QVERIFY(!folder.isEmpty());
        PeerProcess process(QStringLiteral("echo peer"));
        for (const QByteArray &input : {QByteArray("first\n"), QByteArray("second\n")}) {
            QString error;
            const QJsonObject ready =
                process.start(folder, {}, {QStringLiteral("port"), QStringLiteral("other")}, &error, input);
            QVERIFY2(!ready.isEmpty(), qPrintable(error));
            QCOMPARE(ready.value("port").toInt(), 4711);
            QCOMPARE(ready.value("input").toString(), QString::fromLatin1(input.trimmed()));
            QVERIFY(process.isRunning());
            // Ends with its standard input, well within the stop's first wait.
            QElapsedTimer clock;
            clock.start();
            process.stop();
            QVERIFY(!process.isRunning());
            QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        }
    }

    void failedStarts_data()
    {
        const QByteArray endsWithInput = "process.stdin.on('end', () => process.exit(0)); process.stdin.resume();";
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("reason");
        // Never reports: the deadline ends the wait although the peer keeps running.
        QTest::newRow("silent") << endsWithInput << QStringLiteral("did not report its port");
        QTest::newRow("exits") << QByteArray("process.stderr.write('no port free\\n'); process.exit(3);")
                               << QStringLiteral("no port free");
        QTest::newRow("no port") << QByteArray("process.stdout.write('{\"port\": 0}\\n'); ") + endsWithInput
                                 << QStringLiteral("did not report its port: {\"port\": 0}");
        QTest::newRow("other key missing")
            << QByteArray("process.stdout.write('{\"port\": 5}\\n'); ") + endsWithInput
            << QStringLiteral("did not report its other");
        QTest::newRow("not json") << QByteArray("process.stdout.write('listening\\n'); ") + endsWithInput
                                  << QStringLiteral("did not report its port: listening");
    }

    void failedStarts()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        const QString folder = peer(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), script);
        QVERIFY(!folder.isEmpty());
        PeerProcess process(QStringLiteral("test peer"));
        QString error;
        QElapsedTimer clock;
        clock.start();
        const QJsonObject ready =
            process.start(folder, {}, {QStringLiteral("port"), QStringLiteral("other")}, &error, QByteArray(), 1500);
        QVERIFY(ready.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(!process.isRunning());
        // The deadline, then at most the stop's waits.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    void unknownFolder()
    {
        PeerProcess process(QStringLiteral("test peer"));
        QString error;
        QVERIFY(process.start(m_home.filePath(QStringLiteral("missing")), {}, {QStringLiteral("port")}, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(!process.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestPeerProcess)
#include "tst_peerprocess.moc"
