// The sign-in road in the real application window with the real web engine, against the
// identity-server peer and the publisher peer (main web server). Each start of the application is a
// process of its own (the application's start-up with a remote control); the runs share one home,
// so the session file of one run is there for the next.

#include "oidcpeer.h"
#include "publisherpeer.h"
#include "remoteappdriver.h"
#include "roadtools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

using Road::contentOf;
using Road::jsString;
using Road::productCache;
using Road::sessionFile;

const QString authPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/auth");
const QString tokenPath = QStringLiteral("/auth/realms/ruv/protocol/openid-connect/token");

// The application's own file store key pair, made at its first start (the deployment names none).
QString ownKeyFile(const QString &name)
{
    return Road::dataPath(name);
}

QString screenshotFolder()
{
    const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/loginpanel/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The demo's products: service ids and the packages each lists (base and media).
const QHash<QString, int> demoProducts{
    {QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e01"), 2},
    {QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e02"), 2},
    {QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e03"), 2},
    {QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e04"), 2},
    {QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e05"), 2},
    {PublisherPeer::demoServiceId(), 2},
};

bool isServiceRequest(const QJsonObject &entry)
{
    for (const auto &item : PublisherPeer::query(entry)) {
        if (item.first == QLatin1String("produktnummer"))
            return true;
    }
    return false;
}

// Every demo product with its catalogue title and its packages.
bool holdsDemoProducts(const QHash<QString, QJsonObject> &cache)
{
    if (cache.size() != demoProducts.size())
        return false;
    for (auto it = demoProducts.cbegin(); it != demoProducts.cend(); ++it) {
        const QJsonObject entry = cache.value(it.key());
        if (entry.value("titel").toString().isEmpty() || entry.value("application_list").toArray().size() != it.value())
            return false;
    }
    return true;
}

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
    PublisherPeer m_main;
    quint16 m_mainPort = 0; // the deployment's, also after a restart
    QString m_deployment;
    QByteArray m_ownPrivateKey;

    // The sign-in page of the provider is in the panel's view, with its form.
    static bool waitForSignInForm(App &app)
    {
        return app.waitPage(QStringLiteral("!!document.querySelector('form#login input[name=password]')"), 60000);
    }

    static void signIn(App &app)
    {
        QVERIFY(Road::submitSignInForm(app, OidcPeer::demoLogin(), OidcPeer::demoPassword()));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn"), 60000));
        QCOMPARE(app.qml(QStringLiteral("ZelkoApp.Login.state")).toInt(), 3); // Validated
        QVERIFY(app.waitQml(QStringLiteral("!loginPopup.opened && !loginPopup.visible")));
    }

    QUrl userinfoUrl() const { return m_peer.baseUrl().resolved(QUrl(m_peer.realmPath(QStringLiteral("userinfo")))); }

    // The titles of the grid's products, in their order.
    static QStringList shownTitles(App &app)
    {
        return app.qml(QStringLiteral("(function() { var t = []; for (var i = 0; i < kivoFilter.count; ++i)"
                                      " t.push(kivoFilter.at(i).titel); return t.join('|') })()"))
            .toString()
            .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }

    // The demo's products from A to Z, in German order.
    static QStringList alphabetical()
    {
        return {QStringLiteral("Biologie entdecken 7"), QStringLiteral("Biologie: Ökosysteme verstehen"),
                QStringLiteral("Brisa Demo-Kivo"),
                QStringLiteral("deutsch.kompakt Grammatik für Klasse 5"), QStringLiteral("Erdkunde: Länder Europas"),
                QStringLiteral("Mathematik Übungsheft 7")};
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
        QVERIFY2(m_main.start(QJsonObject(), &error, userinfoUrl()), qPrintable(error));
        m_mainPort = m_main.port();
        // No key files: the application makes its own pair.
        m_deployment = Road::writeDeployment(m_dir.path(), m_main.baseUrl(), m_peer.baseUrl());
        QVERIFY(!m_deployment.isEmpty());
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

        // The first product-list answer refuses the token.
        m_main.clearLog();
        m_peer.clearLog();
        QVERIFY(m_main.addFault({{"path", PublisherPeer::licensePath()}, {"count", 1}, {"action", "status"},
                                 {"status", 401}, {"body", "{\"error\":\"unauthorized\"}"}}));
        signIn(app);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sessionFile()), 30000);
        QCOMPARE(QFileInfo(sessionFile()).permissions() & 0x0077, QFileDevice::Permissions());
        for (const QString &key : {QStringLiteral("filestore-public.pem"), QStringLiteral("filestore-private.pem")}) {
            QVERIFY2(contentOf(ownKeyFile(key)).startsWith("-----BEGIN "), qPrintable(key));
            QCOMPARE(QFileInfo(ownKeyFile(key)).permissions() & 0x0077, QFileDevice::Permissions());
        }
        m_ownPrivateKey = contentOf(ownKeyFile(QStringLiteral("filestore-private.pem")));

        // After sign-in the user's products arrive and are kept for offline use.
        const QString user = OidcPeer::demoSubject();
        QVERIFY2(app.waitFor([&] { return holdsDemoProducts(productCache(user)); }, 60000),
                 qPrintable(QStringList(productCache(user).keys()).join(' ')));
        QCOMPARE(productCache(user).value(PublisherPeer::demoServiceId()).value("isDemo").toBool(), true);

        // The grid shows them in the preference's order, at first role 266 ascending: those without
        // an entitlement date first, then the oldest; each cover is fetched from the publisher.
        QVERIFY(app.waitQml(QStringLiteral("kivoFilter.count === 6"), 60000));
        QCOMPARE(app.qml(QStringLiteral("kivoFilter.sortRole")).toInt(), 266);
        QCOMPARE(app.qml(QStringLiteral("kivoFilter.sortOrder")).toInt(), int(Qt::AscendingOrder));
        const QStringList byDate = shownTitles(app);
        QCOMPARE(QSet<QString>(byDate.begin(), byDate.begin() + 2),
                 (QSet<QString>{QStringLiteral("Erdkunde: Länder Europas"), QStringLiteral("Brisa Demo-Kivo")}));
        QCOMPARE(byDate.mid(2), (QStringList{QStringLiteral("Biologie: Ökosysteme verstehen"), QStringLiteral("Mathematik Übungsheft 7"),
                                             QStringLiteral("Biologie entdecken 7"),
                                             QStringLiteral("deutsch.kompakt Grammatik für Klasse 5")}));
        for (int i = 0; i < 6; ++i) {
            const QUrl cover(app.qml(QStringLiteral("kivoFilter.at(%1).coverUrl.toString()").arg(i)).toString());
            QCOMPARE(cover.port(), int(m_main.port()));
            QVERIFY2(app.waitFor([&] {
                         for (const QJsonValue &value : m_main.log(cover.path())) {
                             if (value.toObject().value("status").toInt() == 200)
                                 return true;
                         }
                         return false;
                     }, 30000),
                     qPrintable(cover.toString()));
        }
        // A chosen order: "Alle A-Z", as its link sets it.
        app.qml(QStringLiteral("ZelkoApp.Login.preferences.kivoSortRole = 256, ZelkoApp.Login.preferences.kivoSortOrder = Qt.AscendingOrder"));
        QVERIFY(app.waitFor([&] { return shownTitles(app) == alphabetical(); }, 10000));
        QTest::qWait(500); // the covers paint
        const QString grid = screenshotFolder() + QStringLiteral("/product-grid.png");
        QVERIFY(app.shot(grid));
        qInfo("screenshot: %s", qPrintable(grid));

        // The list was sent again once, after one token refresh; it and the service requests carry
        // the bearer token, the catalogue none.
        QJsonArray lists, services;
        for (const QJsonValue &value : m_main.log(PublisherPeer::licensePath()))
            (isServiceRequest(value.toObject()) ? services : lists).append(value);
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0).toObject().value("status").toInt(), 401);
        QCOMPARE(lists.at(1).toObject().value("status").toInt(), 200);
        const QString refused = PublisherPeer::header(lists.at(0).toObject(), "Authorization");
        const QString accepted = PublisherPeer::header(lists.at(1).toObject(), "Authorization");
        QVERIFY(refused.startsWith(QLatin1String("Bearer ")) && accepted.startsWith(QLatin1String("Bearer ")));
        QVERIFY(refused != accepted);
        QCOMPARE(services.size(), demoProducts.size());
        for (const QJsonValue &value : services)
            QCOMPARE(PublisherPeer::header(value.toObject(), "Authorization"), accepted);
        const QJsonArray catalogue = m_main.log(PublisherPeer::cataloguePath());
        QCOMPARE(catalogue.size(), 1);
        QVERIFY(!catalogue.at(0).toObject().value("headers").toObject().contains("authorization"));
        int refreshes = 0;
        for (const QJsonValue &value : m_peer.log(tokenPath)) {
            const QUrlQuery form(value.toObject().value("body").toString());
            refreshes += form.queryItemValue(QStringLiteral("grant_type")) == QLatin1String("refresh_token");
        }
        QCOMPARE(refreshes, 1);

        QCOMPARE(app.quit(), 0);
        verifyNoCodeLogged(app);
    }

    void restartRestoresTheSession()
    {
        QVERIFY(QFileInfo::exists(sessionFile()));
        const QByteArray saved = contentOf(sessionFile());
        m_peer.clearLog();
        m_main.clearLog();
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
        // The products come from the offline cache.
        QCOMPARE(m_main.log(PublisherPeer::licensePath()).size(), 0);
        QVERIFY(holdsDemoProducts(productCache(OidcPeer::demoSubject())));
        // The order chosen in the last run holds.
        const bool kept = app.waitFor([&] { return shownTitles(app) == alphabetical(); }, 30000);
        if (!kept)
            qWarning() << shownTitles(app) << app.qml(QStringLiteral("kivoFilter.sortRole")) << app.qml(QStringLiteral("kivoFilter.sortOrder"))
                       << app.qml(QStringLiteral("ZelkoApp.Login.preferences.kivoSortRole"));
        QVERIFY(kept);
        QCOMPARE(app.qml(QStringLiteral("kivoFilter.sortRole")).toInt(), 256);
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
        const quint16 mainPort = m_mainPort;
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
        QString error;
        QVERIFY2(m_main.start(QJsonObject(), &error, userinfoUrl(), {QStringLiteral("--port"), QString::number(mainPort)}),
                 qPrintable(error));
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
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(sessionFile()), 30000);

        // Logout through the drawer and its message.
        app.watch(QStringLiteral("loginPopup/loginWebView"), QStringLiteral("url"));
        // The drawer is back once the resize's start-up delay has run out.
        QVERIFY(app.waitQml(QStringLiteral("navigationDrawer.visible")));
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
        const int logoutPage = asked.indexOf(m_main.baseUrl().toString() + QStringLiteral("/logout"));
        const int blank = asked.indexOf(QStringLiteral("about:blank"), logoutPage + 1);
        int signInPage = -1;
        for (int i = blank + 1; blank >= 0 && i < asked.size() && signInPage < 0; ++i) {
            if (asked.at(i).startsWith(m_peer.baseUrl().resolved(QUrl(authPath)).toString()))
                signInPage = i;
        }
        QVERIFY2(logoutPage >= 0 && blank > logoutPage && signInPage > blank, qPrintable(asked.join(QLatin1Char(' '))));
        QCOMPARE(app.browserUrls().mid(app.browserUrls().size() - 2),
                 (QStringList{m_main.baseUrl().toString() + QStringLiteral("/logout"),
                              m_peer.baseUrl().resolved(QUrl(authPath)).toString()}));
        QCOMPARE(app.quit(), 0);
        verifyNoCodeLogged(app);
    }
};

QTEST_GUILESS_MAIN(TstSignInRoad)
#include "tst_signinroad.moc"
