// The local demo as scripts/run-demo.sh starts it: the demo launcher run from a repository-like
// folder with the relative demo folder, the remote-control program in place of Brisa. A session
// kept by one run is accepted by the next, also when the application quits during a refresh.
// After the sign-in the demo account's products arrive from the main web server with the user's
// token.

#include "oidcpeer.h"
#include "publisherpeer.h"
#include "remoteappdriver.h"
#include "roadtools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>


namespace {

using Road::contentOf;
using Road::productCache;
using Road::sessionFile;

const QString authPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/auth");
const QString tokenPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/token");
const QString launcher = Road::demoLauncher();
const QString demoFolder = Road::demoFolder();

// The demo account's five products and the demo entry, each with its title and both packages.
bool holdsDemoProducts(const QHash<QString, QJsonObject> &cache)
{
    if (cache.size() != 6 || !cache.contains(PublisherPeer::demoServiceId()))
        return false;
    for (const QJsonObject &entry : cache) {
        if (entry.value("titel").toString().isEmpty() || entry.value("application_list").toArray().size() != 2)
            return false;
    }
    return true;
}

} // namespace

class TstDemoLauncher : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root; // stands for the repository root the README's command runs in
    quint16 m_firstPort = 0;
    OidcPeer m_identity;
    PublisherPeer m_main;
    QByteArray m_credentials; // the annotation credentials of the first run

    QProcessEnvironment environment() const { return Road::demoEnvironment(m_firstPort); }

    bool startDemo(RemoteApp &app)
    {
        if (!Road::startDemo(app, QStringLiteral(BRISA_REMOTEAPP), m_root.path(), m_firstPort))
            return false;
        m_identity.attach(quint16(m_firstPort + 1));
        m_main.attach(m_firstPort);
        return true;
    }

    // Restored from the session file and validated online, without the sign-in page.
    static void verifyRestored(RemoteApp &app, OidcPeer &identity)
    {
        const bool restored = app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn && ZelkoApp.Login.state === 3"), 60000);
        if (!restored)
            qWarning().noquote() << QJsonDocument(identity.log(tokenPath)).toJson();
        QVERIFY(restored);
        QCOMPARE(app.qml(QStringLiteral("loginPopup.opened")).toBool(), false);
        QVERIFY2(app.browserUrls().isEmpty(), qPrintable(app.browserUrls().join(' ')));
        QCOMPARE(identity.log(authPath).size(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_firstPort = Road::freePortRange();
        QVERIFY(m_firstPort != 0);
        QFile::remove(sessionFile());
    }

    void signInQuitAndStartAgain()
    {
        {
            RemoteApp app;
            QVERIFY(startDemo(app));
            // The deployment file names key files that exist where Brisa resolves them.
            const QString deploymentFile = QDir(m_root.path()).filePath(demoFolder + QStringLiteral("/deployment.json"));
            const QJsonObject deployment = QJsonDocument::fromJson(contentOf(deploymentFile)).object();
            QCOMPARE(deployment.value("keycloakHost").toString(), QStringLiteral("http://127.0.0.1:%1").arg(m_firstPort + 1));
            for (const char *key : {"publicKeyFile", "privateKeyFile"}) {
                const QString file = QFileInfo(deploymentFile).dir().absoluteFilePath(deployment.value(key).toString());
                QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            }
            QCOMPARE(deployment.value("demoProductNumber").toString(), PublisherPeer::demoProductNumber());
            QCOMPARE(deployment.value("demoServiceId").toString(), PublisherPeer::demoServiceId());
            // A product's online link: the bridge host sends it on to the main web server's page.
            const QString onlineLink = QStringLiteral("/7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e05");
            QCOMPARE(m_main.send("GET", QUrl(deployment.value("bridgeHost").toString() + onlineLink)).status, 302);
            const PublisherPeer::Response online = m_main.send("GET", m_main.url(onlineLink));
            QCOMPARE(online.status, 200);
            QVERIFY2(online.body.contains("Biologie entdecken 7"), online.body.constData());
            // The annotation service's credentials: made for the demo folder, owner-only, in the
            // deployment file.
            const QString credentialsFile = QFileInfo(deploymentFile).dir().filePath("annotation-credentials.json");
            QCOMPARE(QFileInfo(credentialsFile).permissions() & 0x0077, QFileDevice::Permissions());
            const QJsonObject credentials = QJsonDocument::fromJson(contentOf(credentialsFile)).object();
            QVERIFY(credentials.value("password").toString().size() >= 16);
            QCOMPARE(deployment.value("annotationBasicAuthUser").toString(), credentials.value("user").toString());
            QCOMPARE(deployment.value("annotationBasicAuthPassword").toString(), credentials.value("password").toString());
            m_credentials = contentOf(credentialsFile);

            QVERIFY(Road::submitSignInForm(app, OidcPeer::demoLogin(), OidcPeer::demoPassword()));
            QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn"), 60000));
            QCOMPARE(app.qml(QStringLiteral("ZelkoApp.Login.state")).toInt(), 3);
            QVERIFY(app.waitQml(QStringLiteral("!loginPopup.opened")));
            // The products came from the demo's main web server, asked with the user's token.
            const QString user = OidcPeer::demoSubject();
            QVERIFY2(app.waitFor([&] { return holdsDemoProducts(productCache(user)); }, 60000),
                     qPrintable(QJsonDocument(m_main.log()).toJson()));
            const QJsonArray asked = m_main.log(PublisherPeer::licensePath());
            QVERIFY(!asked.isEmpty());
            for (const QJsonValue &value : asked) {
                const QJsonObject entry = value.toObject();
                QCOMPARE(entry.value("status").toInt(), 200);
                QCOMPARE(entry.value("user").toString(), user);
                QVERIFY(PublisherPeer::header(entry, "authorization").startsWith(QLatin1String("Bearer ")));
            }
            QVERIFY(app.waitFor([] { return QFileInfo::exists(sessionFile()); }));
            QCOMPARE(QFileInfo(sessionFile()).permissions() & 0x0077, QFileDevice::Permissions());
            QCOMPARE(app.quit(), 0);
            QVERIFY2(!app.log().contains("Ein unbekannter Fehler"), app.log().constData());
        }
        // The launcher started again: same ports, same identity-server state.
        const QByteArray saved = contentOf(sessionFile());
        RemoteApp app;
        QVERIFY(startDemo(app));
        QCOMPARE(contentOf(QDir(m_root.path()).filePath(demoFolder + QStringLiteral("/annotation-credentials.json"))),
                 m_credentials);
        verifyRestored(app, m_identity);
        QVERIFY(app.waitFor([&] { return contentOf(sessionFile()) != saved; }, 30000));
        QCOMPARE(app.quit(), 0);
    }

    void quitDuringRefreshKeepsTheSession()
    {
        {
            const QByteArray before = contentOf(sessionFile());
            RemoteApp app;
            QVERIFY(startDemo(app));
            verifyRestored(app, m_identity);
            QVERIFY(app.waitFor([&] { return contentOf(sessionFile()) != before; }, 30000));
            // A refresh whose answer is still under way when the quit is asked for: the provider
            // has already rotated the refresh token and refuses the old one from now on.
            m_identity.clearLog();
            QVERIFY(m_identity.addFault({{"path", tokenPath}, {"action", "delayanswer"}, {"ms", 1500}, {"count", 1}}));
            app.qml(QStringLiteral("ZelkoApp.Login.active.auth.refreshAccessToken()"));
            QJsonArray asked;
            QVERIFY(app.waitFor([&] {
                asked = m_identity.log(tokenPath);
                return asked.size() == 1 && asked.at(0).toObject().value("status").toInt() == 200;
            }, 30000, 10));
            QCOMPARE(app.quit(), 0);
            const QString body = asked.at(0).toObject().value("body").toString();
            QVERIFY2(body.contains(QLatin1String("grant_type=refresh_token")), qPrintable(body));
        }
        RemoteApp app;
        QVERIFY(startDemo(app));
        verifyRestored(app, m_identity);
        QCOMPARE(app.quit(), 0);
    }

    void portInUseStopsTheDemo()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::LocalHost, quint16(m_firstPort + 1)));
        QProcess demo;
        demo.setProcessEnvironment(environment());
        demo.setWorkingDirectory(m_root.path());
        demo.start(QStringLiteral("node"), {launcher, QStringLiteral(BRISA_REMOTEAPP), demoFolder});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 1);
        const QString error = QString::fromUtf8(demo.readAllStandardError());
        QCOMPARE(error.count(QLatin1Char('\n')), 1);
        QVERIFY2(error.contains(QStringLiteral("port %1").arg(m_firstPort + 1)) && error.contains(QLatin1String("in use")),
                 qPrintable(error));
        QVERIFY(demo.readAllStandardOutput().isEmpty()); // the program was not started
    }
};

QTEST_GUILESS_MAIN(TstDemoLauncher)
#include "tst_demolauncher.moc"
