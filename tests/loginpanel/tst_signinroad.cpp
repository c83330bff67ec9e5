// The sign-in road in the real application window with the real web engine, against the
// identity-server peer and the publisher peer (main web server). Each start of the application is a
// process of its own (the application's start-up with a remote control); the runs share one home,
// so the session file of one run is there for the next.

#include "oidcpeer.h"
#include "remoteappdriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString authPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/auth");
const QString tokenPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/token");

QString sessionFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Zelko/brisa/autologin.dat");
}

// The application's own file store key pair, made at its first start (the deployment names none).
QString ownKeyFile(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelko/brisa/") + name;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString screenshotFolder()
{
    const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/loginpanel/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The publisher peer (node) with the demo's products, on a port of its own or a given one.
class MainServer
{
public:
    ~MainServer() { stop(); }
    bool start(quint16 port = 0)
    {
        QStringList arguments{QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/publisher/server.js")};
        if (port)
            arguments << QStringLiteral("--port") << QString::number(port);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("node"), arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 10000)
            m_process.waitForReadyRead(200);
        m_port = quint16(QJsonDocument::fromJson(m_process.readLine()).object().value("port").toInt());
        return m_port != 0;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    quint16 port() const { return m_port; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// One run of the application's start-up with its remote control against a deployment file.
class App : public RemoteApp
{
public:
    bool start(const QString &deploymentFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRISA_DEPLOYMENT"), deploymentFile);
        return RemoteApp::start(QStringLiteral(BRISA_REMOTEAPP), QStringList(), env);
    }
};

} // namespace

class TstSignInRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    OidcPeer m_peer;
    MainServer m_main;
    QString m_deployment;
    QByteArray m_ownPrivateKey;

    // The sign-in page of the provider is in the panel's view, with its form.
    static bool waitForSignInForm(App &app)
    {
        return app.waitPage(QStringLiteral("!!document.querySelector('form#login input[name=password]')"), 60000);
    }

    static void signIn(App &app)
    {
        QVERIFY(waitForSignInForm(app));
        QVERIFY(app.waitQml(QStringLiteral("loginPopup.opened")));
        app.page(QStringLiteral("document.querySelector('input[name=login]').value = %1;"
                                "document.querySelector('input[name=password]').value = %2;"
                                "document.querySelector('form#login button[type=submit]').click(); true")
                     .arg(jsString(OidcPeer::demoLogin()), jsString(OidcPeer::demoPassword())));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn"), 60000));
        QCOMPARE(app.qml(QStringLiteral("ZelkoApp.Login.state")).toInt(), 3); // Validated
        QVERIFY(app.waitQml(QStringLiteral("!loginPopup.opened && !loginPopup.visible")));
    }

    // What the application logged never holds an authorization code.
    static void verifyNoCodeLogged(const App &app)
    {
        QVERIFY2(!app.log().contains("code="), "an address with an authorization code was logged");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(m_peer.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error), qPrintable(error));
        QVERIFY(m_main.start());
        // No key files: the application makes its own pair.
        const QJsonObject deployment{
            {"ssoHost", m_main.url().toString()},
            {"keycloakHost", m_peer.baseUrl().toString(QUrl::StripTrailingSlash)},
            {"bridgeHost", m_main.url().toString()},
            {"annotationHost", m_main.url().toString()},
            {"updateHost", m_main.url().toString()},
        };
        m_deployment = m_dir.filePath(QStringLiteral("deployment.json"));
        QFile file(m_deployment);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(deployment).toJson());
        file.close();
        QFile::remove(sessionFile());
        QFile::remove(ownKeyFile(QStringLiteral("filestore-public.pem")));
        QFile::remove(ownKeyFile(QStringLiteral("filestore-private.pem")));
    }

    void firstStartSignsInThroughThePanel()
    {
        App app;
        QVERIFY(app.start(m_deployment));
        QVERIFY(waitForSignInForm(app));
        QCOMPARE(app.qml(QStringLiteral("ZelkoApp.Login.isLoggedIn")).toBool(), false);
        QVERIFY(app.waitQml(QStringLiteral("loginPopup.opened")));
        QVERIFY(app.get(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("visible")).toBool());
        QCOMPARE(app.browserUrls().value(0), m_peer.baseUrl().resolved(QUrl(authPath)).toString());
        // The provider's page, not the offline card, with its title in the header.
        QCOMPARE(app.get(QStringLiteral("loginPopup/offlineCard"), QStringLiteral("visible")).toBool(), false);
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Anmelden"));
        QTest::qWait(500);
        const QString shot = screenshotFolder() + QStringLiteral("/signin-page.png");
        QVERIFY(app.shot(shot));
        qInfo("screenshot: %s", qPrintable(shot));

        signIn(app);
        // Validated: the session file is written once, when the grant arrived.
        QTRY_VERIFY(QFileInfo::exists(sessionFile()));
        QCOMPARE(QFileInfo(sessionFile()).permissions() & 0x0077, QFileDevice::Permissions());
        for (const QString &key : {QStringLiteral("filestore-public.pem"), QStringLiteral("filestore-private.pem")}) {
            QVERIFY2(contentOf(ownKeyFile(key)).startsWith("-----BEGIN "), qPrintable(key));
            QCOMPARE(QFileInfo(ownKeyFile(key)).permissions() & 0x0077, QFileDevice::Permissions());
        }
        m_ownPrivateKey = contentOf(ownKeyFile(QStringLiteral("filestore-private.pem")));
        QCOMPARE(app.quit(), 0);
        verifyNoCodeLogged(app);
    }

    void restartRestoresTheSession()
    {
        QVERIFY(QFileInfo::exists(sessionFile()));
        const QByteArray saved = contentOf(sessionFile());
        m_peer.clearLog();
        App app;
        QVERIFY(app.start(m_deployment));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn")));
        QCOMPARE(app.qml(QStringLiteral("loginPopup.opened")).toBool(), false);
        // Online, the restored session is refreshed and validated.
        const bool validated = app.waitQml(QStringLiteral("ZelkoApp.Login.state === 3"), 30000);
        if (!validated)
            qWarning().noquote() << QJsonDocument(m_peer.log(tokenPath)).toJson();
        QVERIFY(validated);
        // The refreshed tokens are saved (the pair of the first start read the file and wrote it).
        QVERIFY(app.waitFor([&] { return contentOf(sessionFile()) != saved; }, 30000));
        QCOMPARE(contentOf(ownKeyFile(QStringLiteral("filestore-private.pem"))), m_ownPrivateKey);
        QVERIFY2(app.browserUrls().isEmpty(), qPrintable(app.browserUrls().join(' ')));
        QCOMPARE(m_peer.log(authPath).size(), 0);
        QCOMPARE(app.qml(QStringLiteral("loginPopup.opened")).toBool(), false);
        QCOMPARE(app.quit(), 0);
        verifyNoCodeLogged(app);
    }

    void offlineRestartRestoresAsCached()
    {
        // Offline: neither the probe nor the identity server gets an answer.
        m_main.stop();
        QVERIFY(m_peer.addFault({{"path", tokenPath}, {"action", "drop"}, {"count", 1000}}));
        m_peer.clearLog();
        App app;
        QVERIFY(app.start(m_deployment));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn")));
        QVERIFY(app.waitQml(QStringLiteral("!NetworkStatus.online"), 60000));
        QTest::qWait(1000);
        QCOMPARE(app.qml(QStringLiteral("ZelkoApp.Login.state")).toInt(), 2); // Cached
        QCOMPARE(app.qml(QStringLiteral("loginPopup.opened")).toBool(), false);
        QVERIFY(app.browserUrls().isEmpty());
        QCOMPARE(app.quit(), 0);
        m_peer.clearFaults();
        QVERIFY(QFileInfo::exists(sessionFile()));
    }

    void offlineStartShowsTheCard()
    {
        QVERIFY(QFile::remove(sessionFile()));
        const quint16 mainPort = m_main.port();
        App app;
        QVERIFY(app.start(m_deployment));
        QVERIFY(app.waitQml(QStringLiteral("!NetworkStatus.online"), 60000));
        QVERIFY(app.waitQml(QStringLiteral("loginPopup.opened")));
        const QString card = QStringLiteral("loginPopup/offlineCard");
        QVERIFY(app.waitFor([&] { return app.get(card, QStringLiteral("visible")).toBool(); }));
        QCOMPARE(app.get(QStringLiteral("loginPopup/offlineTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
        QCOMPARE(app.get(QStringLiteral("loginPopup/offlineText"), QStringLiteral("text")).toString(),
                 QStringLiteral("Eine Neu-Anmeldung ist nur mit einer aktiven Internetverbindung möglich."));
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Zelko Verlag - Login"));
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("visible")).toBool(), false);
        QVERIFY(app.get(QStringLiteral("loginPopup/offlineRetry"), QStringLiteral("visible")).toBool());
        QTest::qWait(500);
        const QString shot = screenshotFolder() + QStringLiteral("/offline-card.png");
        QVERIFY(app.shot(shot));
        qInfo("screenshot: %s", qPrintable(shot));

        // A retry while still unreachable keeps the card.
        app.click(QStringLiteral("loginPopup/offlineRetry"));
        QTest::qWait(1500);
        QVERIFY(app.waitFor([&] { return app.get(card, QStringLiteral("visible")).toBool(); }));
        QCOMPARE(app.qml(QStringLiteral("NetworkStatus.online")).toBool(), false);

        // Reachable again: the retry brings the provider's sign-in page.
        QVERIFY(m_main.start(mainPort));
        app.click(QStringLiteral("loginPopup/offlineRetry"));
        QVERIFY(app.waitQml(QStringLiteral("NetworkStatus.online"), 30000));
        QVERIFY(waitForSignInForm(app));
        QVERIFY(app.waitFor([&] { return app.get(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("visible")).toBool(); }));
        QCOMPARE(app.get(card, QStringLiteral("visible")).toBool(), false);
        QCOMPARE(app.quit(), 0);
    }

    void errorPageLayoutAndLogout()
    {
        QVERIFY(!QFileInfo::exists(sessionFile()));
        // The sign-in page fails to load (start-up may ask for it twice).
        QVERIFY(m_peer.addFault({{"path", authPath}, {"action", "drop"}, {"count", 2}}));
        App app;
        QVERIFY(app.start(m_deployment));
        QVERIFY(app.waitPage(QStringLiteral("!!document.getElementById('kc-error-message')"), 60000));
        QCOMPARE(app.page(QStringLiteral("document.querySelector('h2').textContent")).toString(),
                 QStringLiteral("Es ist ein Fehler aufgetreten."));
        QVERIFY(!app.page(QStringLiteral("document.querySelector('#kc-error-message .instruction').textContent"))
                     .toString()
                     .isEmpty());
        QVERIFY(app.waitQml(QStringLiteral("loginPopup.opened")));
        m_peer.clearFaults();
        // The header's reload asks for the sign-in address again.
        QVERIFY(app.waitFor([&] { return app.get(QStringLiteral("loginPopup/loginReload"), QStringLiteral("visible")).toBool(); }));
        app.click(QStringLiteral("loginPopup/loginReload"));
        QVERIFY(waitForSignInForm(app));

        // The drawer hides only the web view; the panel stays.
        app.click(QStringLiteral("menuButton"));
        QVERIFY(app.waitQml(QStringLiteral("navigationDrawer.opened")));
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("visible")).toBool(), false);
        QVERIFY(app.qml(QStringLiteral("loginPopup.visible")).toBool());
        QVERIFY(app.get(QStringLiteral("loginPopup/loginHeader"), QStringLiteral("visible")).toBool());
        app.qml(QStringLiteral("navigationDrawer.close()"));
        QVERIFY(app.waitQml(QStringLiteral("!navigationDrawer.opened")));
        QVERIFY(app.waitFor([&] { return app.get(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("visible")).toBool(); }));

        // A narrow window: the panel fills the area below the toolbar.
        app.resize(600, 700);
        QVERIFY(app.waitQml(QStringLiteral("root.width === 600 && root.mobile")));
        QVERIFY(app.waitQml(QStringLiteral("popupContainer.width === 600")));
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginContainer"), QStringLiteral("width")).toDouble(), 600.0);
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginContainer"), QStringLiteral("height")).toDouble(),
                 app.qml(QStringLiteral("popupContainer.height")).toDouble());
        QCOMPARE(app.qml(QStringLiteral("popupContainer.y")).toDouble(), 48.0);
        app.resize(1280, 800);
        QVERIFY(app.waitQml(QStringLiteral("root.width === 1280 && !root.mobile")));
        QCOMPARE(app.get(QStringLiteral("loginPopup/loginContainer"), QStringLiteral("width")).toDouble(), 630.0);

        signIn(app);
        QTRY_VERIFY(QFileInfo::exists(sessionFile()));

        // Logout through the drawer and its message.
        app.watch(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("url"));
        QTest::qWait(600); // the drawer is back after the resize's start-up delay
        app.click(QStringLiteral("menuButton"));
        QVERIFY(app.waitQml(QStringLiteral("navigationDrawer.opened && navigationDrawer.openedAmount === 1")));
        app.click(QStringLiteral("drawerLogout"));
        // Clicked once the message has faded in and the drawer and its overlay are gone.
        QVERIFY(app.waitQml(QStringLiteral("logoutMessage.opacity === 1 && navigationDrawer.openedAmount === 0")));
        QVERIFY(app.waitFor([&] { return !app.get(QStringLiteral("drawerOverlay"), QStringLiteral("visible")).toBool(); }));
        app.click(QStringLiteral("logoutMessage/messageFirstButton"));
        QVERIFY(app.waitQml(QStringLiteral("!ZelkoApp.Login.isLoggedIn"), 30000));
        QVERIFY(app.waitQml(QStringLiteral("loginPopup.opened")));
        QVERIFY(waitForSignInForm(app));
        QVERIFY(!QFileInfo::exists(sessionFile()));

        const QStringList asked = app.changes(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("url"));
        const int logoutPage = asked.indexOf(m_main.url().toString() + QStringLiteral("/logout"));
        const int blank = asked.indexOf(QStringLiteral("about:blank"), logoutPage + 1);
        int signInPage = -1;
        for (int i = blank + 1; blank >= 0 && i < asked.size() && signInPage < 0; ++i) {
            if (asked.at(i).startsWith(m_peer.baseUrl().resolved(QUrl(authPath)).toString()))
                signInPage = i;
        }
        QVERIFY2(logoutPage >= 0 && blank > logoutPage && signInPage > blank, qPrintable(asked.join(QLatin1Char(' '))));
        QCOMPARE(app.browserUrls().mid(app.browserUrls().size() - 2),
                 (QStringList{m_main.url().toString() + QStringLiteral("/logout"),
                              m_peer.baseUrl().resolved(QUrl(authPath)).toString()}));
        QCOMPARE(app.quit(), 0);
        verifyNoCodeLogged(app);
    }
};

QTEST_GUILESS_MAIN(TstSignInRoad)
#include "tst_signinroad.moc"
