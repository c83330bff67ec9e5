// The real executable: a bad deployment file stops it, and a normal run ends with code 0 when its
// window is closed.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString brisa = QStringLiteral(BRISA_BINARY_DIR "/bin/brisa");
const QString xwindow = QStringLiteral(BRISA_SOURCE_DIR "/tests/support/xwindow.py");

int runXWindow(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), QStringList{xwindow} + arguments);
}

} // namespace

class TstApplication : public QObject
{
    Q_OBJECT

private slots:
    void malformedDeploymentFileStopsTheRun_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fault");
        QTest::newRow("broken json") << QByteArray("{\"ssoHost\": ") << QStringLiteral("not valid JSON");
        QTest::newRow("plain http to a remote host") << QByteArray("{\"ssoHost\": \"http://www.example.test\"}")
                                                     << QStringLiteral("\"ssoHost\"");
        QTest::newRow("missing named file") << QByteArray() << QStringLiteral("cannot be read");
    }

    void malformedDeploymentFileStopsTheRun()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("deployment.json"));
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRISA_DEPLOYMENT"), path);
        process.setProcessEnvironment(env);
        process.start(brisa, QStringList());
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.contains(path) && error.contains(fault), qPrintable(error));
        // Nothing else started: no folders were made.
        QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                   + QStringLiteral("/Zelko/brisa/external")));
    }

    void closingTheWindowEndsWithCodeZero()
    {
        QProcess process;
        process.setProgram(brisa);
        process.start();
        QVERIFY(process.waitForStarted());
        QCOMPARE(runXWindow({QStringLiteral("wait"), QStringLiteral("Brisa"), QStringLiteral("60")}), 0);
        QTest::qWait(500);
        QCOMPARE(runXWindow({QStringLiteral("close"), QStringLiteral("Brisa")}), 0);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The application's own log lines go nowhere.
        QVERIFY(!process.readAllStandardError().contains("This is a Release Build"));
    }
};

QTEST_GUILESS_MAIN(TstApplication)
#include "tst_application.moc"
