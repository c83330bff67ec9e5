// The real executable: a bad deployment file or unusable key files stop it, and a normal run ends
// with code 0 when its window is closed, having made its own file store key pair.

#include "keypairs.h"
#include "roadtools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Road::contentOf;

QString dataFolder() { return Road::dataPath(); }

const QString brisa = QStringLiteral(BRISA_BINARY_DIR "/bin/brisa");
const QString xwindow = QStringLiteral(BRISA_SOURCE_DIR "/tests/support/xwindow.py");

int runXWindow(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), QStringList{xwindow} + arguments);
}

// Asks brisa's window to close, as a window manager does, and waits for the run to end. A close
// request in the first second after the window appears is at times never seen by the application
// (under load, about one start in sixteen: the X client message does not reach Qt's event
// handling); then it is asked again, as a user clicks again.
bool closeWindowAndWait(QProcess &process)
{
    if (runXWindow({QStringLiteral("close"), QStringLiteral("Brisa")}) != 0)
        return false;
    // Generous: the web engine's processes end slowly on a loaded machine.
    if (process.waitForFinished(20000))
        return true;
    // No window left means the first request was seen and the shutdown is slow.
    if (runXWindow({QStringLiteral("close"), QStringLiteral("Brisa")}) == 0)
        qWarning("the first close request was lost; closed again");
    return process.state() == QProcess::NotRunning || process.waitForFinished(90000);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

struct Run
{
    int exitCode = -1;
    QString error;
};

// Runs brisa to its end with BRISA_DEPLOYMENT set to deployment (unset when null).
Run runToEnd(const QString &deployment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (deployment.isNull())
        env.remove(QStringLiteral("BRISA_DEPLOYMENT"));
    else
        env.insert(QStringLiteral("BRISA_DEPLOYMENT"), deployment);
    process.setProcessEnvironment(env);
    process.start(brisa, QStringList());
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Starts brisa without a deployment file and closes its window once it is shown.
bool runAndClose()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BRISA_DEPLOYMENT"));
    process.setProcessEnvironment(env);
    process.start(brisa, QStringList());
    if (!process.waitForStarted() || runXWindow({QStringLiteral("wait"), QStringLiteral("Brisa"), QStringLiteral("120")}) != 0)
        return false;
    if (!closeWindowAndWait(process))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TstApplication : public QObject
{
    Q_OBJECT

    QTemporaryDir m_keysFolder;
    QDir m_keys;

private slots:
    void initTestCase()
    {
        QVERIFY(m_keysFolder.isValid());
        m_keys = QDir(m_keysFolder.path());
        QVERIFY(generateKeyPair(m_keys.path(), QStringLiteral("good"), 2048).isValid());
        QVERIFY(generateKeyPair(m_keys.path(), QStringLiteral("other"), 2048).isValid());
        QVERIFY(generateKeyPair(m_keys.path(), QStringLiteral("small"), 1024).isValid());
        const QString ecPrivate = m_keys.filePath(QStringLiteral("ec-private.pem"));
        QVERIFY(!runOpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), ecPrivate})
                     .isNull());
        QVERIFY(!runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), ecPrivate, QStringLiteral("-pubout"),
                             QStringLiteral("-out"), m_keys.filePath(QStringLiteral("ec-public.pem"))})
                     .isNull());
        QByteArray publicPem = contentOf(m_keys.filePath(QStringLiteral("good-public.pem")));
        publicPem[40] = publicPem[40] == 'A' ? 'B' : 'A';
        publicPem.remove(60, 30);
        writeFile(m_keys.filePath(QStringLiteral("damaged-public.pem")), publicPem);
        writeFile(m_keys.filePath(QStringLiteral("text.pem")), "not a key\n");
        QVERIFY(m_keys.mkpath(QStringLiteral("folder")));
        QDir(dataFolder()).removeRecursively();
    }

    void malformedDeploymentFileStopsTheRun_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fault");
        QTest::newRow("broken json") << QByteArray("{\"ssoHost\": ") << QStringLiteral("not valid JSON");
        QTest::newRow("plain http to a remote host") << QByteArray("{\"ssoHost\": \"http://www.example.test\"}")
                                                     << QStringLiteral("\"ssoHost\"");
        QTest::newRow("missing named file") << QByteArray() << QStringLiteral("cannot be read");
        QTest::newRow("base address with a query") << QByteArray("{\"keycloakHost\": \"http://127.0.0.1:9?x=1\"}")
                                                   << QStringLiteral("without a path, query or fragment");
        QTest::newRow("base address with a fragment") << QByteArray("{\"ssoHost\": \"https://a.test/#top\"}")
                                                      << QStringLiteral("without a path, query or fragment");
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

    // Key files the deployment names, each unusable in its own way: one line, exit code 2, before
    // any folder is made.
    void unusableKeyFilesStopTheRun_data()
    {
        QTest::addColumn<QString>("publicKey");  // file names in the test folder; "-" for none
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing public") << "absent.pem" << "good-private.pem" << "absent.pem does not exist";
        QTest::newRow("missing private") << "good-public.pem" << "absent.pem" << "absent.pem does not exist";
        QTest::newRow("folder for a file") << "good-public.pem" << "folder" << "cannot be read";
        QTest::newRow("not PEM") << "good-public.pem" << "text.pem" << "is not a PEM file";
        QTest::newRow("damaged PEM") << "damaged-public.pem" << "good-private.pem" << "holds no readable public key";
        QTest::newRow("not RSA") << "ec-public.pem" << "ec-private.pem" << "holds no RSA key";
        QTest::newRow("too small") << "small-public.pem" << "small-private.pem" << "1024 bits, too small";
        QTest::newRow("halves of two pairs") << "small-public.pem" << "good-private.pem" << "too small";
        QTest::newRow("other pair's public half") << "other-public.pem" << "good-private.pem" << "does not hold the public half";
        QTest::newRow("public half for private") << "good-public.pem" << "good-public.pem" << "holds no readable private key";
        QTest::newRow("only one named") << "good-public.pem" << "-" << "must be named together";
    }

    void unusableKeyFilesStopTheRun()
    {
        QFETCH(QString, publicKey);
        QFETCH(QString, privateKey);
        QFETCH(QString, fault);
        QJsonObject deployment{{"ssoHost", "http://127.0.0.1:47801"}};
        if (publicKey != QLatin1String("-"))
            deployment.insert(QStringLiteral("publicKeyFile"), publicKey);
        if (privateKey != QLatin1String("-"))
            deployment.insert(QStringLiteral("privateKeyFile"), privateKey);
        const QString path = m_keys.filePath(QStringLiteral("deployment.json"));
        writeFile(path, QJsonDocument(deployment).toJson());
        QVERIFY(!QFileInfo::exists(dataFolder()));
        const Run run = runToEnd(path);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.error.count(QLatin1Char('\n')), 1);
        QVERIFY2(run.error.startsWith(QStringLiteral("brisa: deployment settings %1: ").arg(path)) && run.error.contains(fault),
                 qPrintable(run.error));
        QVERIFY(!QFileInfo::exists(dataFolder()));
    }

    void usableKeyFilesStart()
    {
        const QString path = m_keys.filePath(QStringLiteral("good.json"));
        writeFile(path, R"({"publicKeyFile": "good-public.pem", "privateKeyFile": "good-private.pem"})");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRISA_DEPLOYMENT"), path);
        process.setProcessEnvironment(env);
        process.start(brisa, QStringList());
        QVERIFY(process.waitForStarted());
        QCOMPARE(runXWindow({QStringLiteral("wait"), QStringLiteral("Brisa"), QStringLiteral("60")}), 0);
        QVERIFY(closeWindowAndWait(process));
        QCOMPARE(process.exitCode(), 0);
        // The deployment's pair is used: the application makes none of its own.
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/filestore-private.pem")));
        QDir(dataFolder()).removeRecursively();
    }

    // Without key files named, the first start makes the application's own pair, later starts
    // use it as it is, and a damaged pair stops the run without being replaced.
    void ownKeyPair()
    {
        QVERIFY(!QFileInfo::exists(dataFolder()));
        const QString publicKey = dataFolder() + QStringLiteral("/filestore-public.pem");
        const QString privateKey = dataFolder() + QStringLiteral("/filestore-private.pem");
        QVERIFY(runAndClose());
        for (const QString &file : {publicKey, privateKey}) {
            QVERIFY2(contentOf(file).startsWith("-----BEGIN "), qPrintable(file));
            QCOMPARE(QFileInfo(file).permissions() & 0x0077, QFileDevice::Permissions());
        }
        const QByteArray modulus = runOpenSsl({QStringLiteral("rsa"), QStringLiteral("-pubin"), QStringLiteral("-in"), publicKey,
                                               QStringLiteral("-noout"), QStringLiteral("-text")});
        QVERIFY2(modulus.contains("4096 bit"), modulus.constData());
        const QByteArray first = contentOf(privateKey);

        // Leftovers of interrupted saves beside the state files go at start; nothing else does.
        const QStringList leftovers{QStringLiteral("autologin.dat.Ab3xYz"), QStringLiteral("downloadStatus.dat.QWERTY"),
                                    QStringLiteral("KD-1/userOfflineKivo_new.dat.Ab3xYz"), QStringLiteral("KD-1/4711.dat.Ab3xYz")};
        const QStringList kept{QStringLiteral("autologin.dat"), QStringLiteral("autologin.dat.Ab3xY"),
                               QStringLiteral("autologin.dat.bak"), QStringLiteral("notes.dat.Ab3xYz"),
                               QStringLiteral("KD-1/4711.dat"), QStringLiteral("KD-1/4712.dat.Ab3xYz"),
                               QStringLiteral("kivos/4711.dat"), QStringLiteral("kivos/4711.dat.Ab3xYz")};
        for (const QString &name : leftovers + kept)
            writeFile(dataFolder() + QLatin1Char('/') + name, "x");
        QVERIFY(runAndClose());
        QCOMPARE(contentOf(privateKey), first);
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(dataFolder() + QLatin1Char('/') + name), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(dataFolder() + QLatin1Char('/') + name), qPrintable(name));

        // A lost public half comes back from the private one.
        QVERIFY(QFile::remove(publicKey));
        QVERIFY(runAndClose());
        QCOMPARE(contentOf(privateKey), first);
        QVERIFY(contentOf(publicKey).startsWith("-----BEGIN PUBLIC KEY-----"));

        // Damaged: reported, never replaced.
        const QByteArray damaged = first.left(first.size() / 2);
        writeFile(privateKey, damaged);
        Run run = runToEnd(QString());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.error.count(QLatin1Char('\n')), 1);
        QVERIFY2(run.error.startsWith(QStringLiteral("brisa: file store keys: key file %1 ").arg(privateKey)), qPrintable(run.error));
        QCOMPARE(contentOf(privateKey), damaged);
        QVERIFY(QFile::remove(privateKey));
        run = runToEnd(QString());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.error.contains(QStringLiteral("%1 does not exist").arg(privateKey)), qPrintable(run.error));
        QVERIFY(QFileInfo::exists(publicKey));
        QDir(dataFolder()).removeRecursively();
    }

    void closingTheWindowEndsWithCodeZero()
    {
        QProcess process;
        process.setProgram(brisa);
        process.start();
        QVERIFY(process.waitForStarted());
        QCOMPARE(runXWindow({QStringLiteral("wait"), QStringLiteral("Brisa"), QStringLiteral("60")}), 0);
        QTest::qWait(500);
        QVERIFY(closeWindowAndWait(process));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The application's own log lines go nowhere.
        QVERIFY(!process.readAllStandardError().contains("This is a Release Build"));
    }
};

QTEST_GUILESS_MAIN(TstApplication)
#include "tst_application.moc"
