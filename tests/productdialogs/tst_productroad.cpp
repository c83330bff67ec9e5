// The product road as a new user walks it, in the real application window with the real web
// engine: sign in through the panel, open the download dialog from a product's card, download both
// packages, open the product, go back to the list; start again and find it installed; remove it
// through its dialog; start again and find it gone. Each start is a process of its own (the
// application's start-up with a remote control), once against the peers started here and once
// through the demo launcher as the README's demo starts it.

#include "oidcpeer.h"
#include "publisherpeer.h"
#include "remoteappdriver.h"
#include "roadtools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// The demo account's product with real pages ("Biologie entdecken 7") and its two packages.
const QString productId = QStringLiteral("7d1e4a52-0b6f-4c1e-9f3a-5a8b2c4d6e05");
const QString card = QStringLiteral("kivoDelegate[kivoData.dienstId=%1]").arg(productId);
const QString productView = QStringLiteral("browserPage/productView");
const QStringList archives{QStringLiteral("/files/%1/base.zip").arg(productId),
                           QStringLiteral("/files/%1/media.zip").arg(productId)};
constexpr int ProductCount = 6;

QString screenshot(const QString &name)
{
    const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/productdialogs/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool fetchedAnArchive(PublisherPeer &main)
{
    for (const QString &path : archives) {
        if (!main.log(path).isEmpty())
            return true;
    }
    return !main.log(PublisherPeer::downloadPath(productId, QStringLiteral("base"))).isEmpty()
           || !main.log(PublisherPeer::downloadPath(productId, QStringLiteral("media"))).isEmpty();
}

} // namespace

class TstProductRoad : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir; // the deployment file; the repository root the launcher runs in
    OidcPeer *m_identity = nullptr;
    PublisherPeer *m_main = nullptr;
    std::function<bool(RemoteApp &)> m_start;
    bool m_annotationService = false;

    QString cardItem(const QString &name) const { return card + QLatin1Char('/') + name; }

    QString productFolder(RemoteApp &app) const
    {
        return app.qml(QStringLiteral("ApplicationSettings.getKivoPath(%1)").arg(Road::jsString(productId)))
            .toString()
            .remove(QRegularExpression(QStringLiteral("^file://")));
    }

    bool start(RemoteApp &app)
    {
        if (!m_start(app))
            return false;
        // Both rows of cards in view (no window manager acts on the size here).
        app.resize(1280, 1040);
        return true;
    }

    static void signIn(RemoteApp &app)
    {
        QVERIFY(Road::submitSignInForm(app, OidcPeer::demoLogin(), OidcPeer::demoPassword()));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn"), 60000));
        QVERIFY(app.waitQml(QStringLiteral("!loginPopup.opened && !loginPopup.visible")));
    }

    // The grid with every product of the account, the road's product on a card that is ready.
    void waitForCards(RemoteApp &app)
    {
        QVERIFY(app.waitQml(QStringLiteral("kivoFilter.count === %1").arg(ProductCount), 60000));
        QVERIFY(app.waitFor([&] { return app.get(card, QStringLiteral("ready")).toBool(); }, 60000));
    }

    int productStatus(RemoteApp &app) { return app.get(card, QStringLiteral("kivoData.status")).toInt(); }

    // Sign-in, download through the dialog, the product page, back to the list.
    void firstStart()
    {
        RemoteApp app;
        QVERIFY(start(app));
        signIn(app);
        waitForCards(app);
        QCOMPARE(app.get(card, QStringLiteral("kivoData.titel")).toString(), QStringLiteral("Biologie entdecken 7"));
        QCOMPARE(productStatus(app), 0);
        QVERIFY(!QFileInfo::exists(productFolder(app)));

        // Slow archives, so that the dialog shows the progress in steps.
        m_main->clearLog();
        QVERIFY(m_main->addFault({{"path", archives.at(0)}, {"action", "rate"}, {"bytesPerSecond", 2000}}));
        QVERIFY(m_main->addFault({{"path", archives.at(1)}, {"action", "rate"}, {"bytesPerSecond", 250}}));

        QVERIFY(app.waitClick(cardItem(QStringLiteral("downloadButton"))));
        QVERIFY(app.waitQml(QStringLiteral("kivoDownload.opened")));
        QCOMPARE(app.get(QStringLiteral("kivoDownload/downloadTitle"), QStringLiteral("text")).toString(),
                 QStringLiteral("Download: Biologie entdecken 7"));
        // The main package is always part of it; the media package is the user's choice.
        QCOMPARE(app.get(QStringLiteral("kivoDownload/packageCheck0"), QStringLiteral("checked")).toBool(), true);
        QCOMPARE(app.get(QStringLiteral("kivoDownload/packageCheck1"), QStringLiteral("checked")).toBool(), false);
        QVERIFY(app.click(QStringLiteral("kivoDownload/packageLabel1")));
        QVERIFY(app.waitFor([&] {
            return app.get(QStringLiteral("kivoDownload/packageCheck1"), QStringLiteral("checked")).toBool();
        }));
        QCOMPARE(app.get(QStringLiteral("kivoDownload/rightButton"), QStringLiteral("text")).toString(),
                 QStringLiteral("Download starten"));
        QVERIFY(app.click(QStringLiteral("kivoDownload/rightButton")));

        // Progress rising in the dialog, package by package, until both are in place.
        QList<int> seen[2];
        bool shot = false;
        QString leftWhileRunning;
        const bool done = app.waitFor([&] {
            for (int row = 0; row < 2; ++row) {
                const int progress = app.get(QStringLiteral("kivoDownload/packageRow%1").arg(row), QStringLiteral("progress")).toInt();
                if (seen[row].isEmpty() || seen[row].last() != progress)
                    seen[row] << progress;
            }
            if (!shot && seen[0].last() > 20) {
                shot = app.shot(screenshot(QStringLiteral("road-download-running")));
                leftWhileRunning = app.get(QStringLiteral("kivoDownload/leftButton"), QStringLiteral("text")).toString();
            }
            return productStatus(app) == 2 && !app.get(card, QStringLiteral("kivoData.downloading")).toBool()
                   && !app.get(card, QStringLiteral("kivoData.extracting")).toBool();
        }, 120000, 50);
        QVERIFY2(done, qPrintable(QJsonDocument(m_main->log()).toJson()));
        QVERIFY(shot);
        QCOMPARE(leftWhileRunning, QStringLiteral("gesamten Downloadvorgang abbrechen"));
        for (int row = 0; row < 2; ++row) {
            QList<int> between;
            for (int value : seen[row]) {
                if (value > 0 && value < 100)
                    between << value;
            }
            QVERIFY2(between.size() >= 3, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(between.size())));
            QVERIFY(std::is_sorted(between.begin(), between.end()));
        }
        for (const QString &path : archives) {
            const QJsonArray asked = m_main->log(path);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.at(0).toObject().value("status").toInt(), 200);
        }
        // The service requests carried the user's token; the archive links came with it.
        for (const char *kind : {"base", "media"}) {
            const QJsonArray asked = m_main->log(PublisherPeer::downloadPath(productId, QLatin1String(kind)));
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.at(0).toObject().value("user").toString(), OidcPeer::demoSubject());
        }
        QVERIFY(app.waitFor([&] {
            return app.get(QStringLiteral("kivoDownload/leftButton"), QStringLiteral("text")).toString() == QStringLiteral("ÖFFNEN");
        }));
        QCOMPARE(app.get(QStringLiteral("kivoDownload/leftButton"), QStringLiteral("colour")).toString().toLower(),
                 QStringLiteral("#4caf50"));
        const QString folder = productFolder(app);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/app.html")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/medien/tafelbild.svg")));

        // The product page with the signed-in user's data.
        QVERIFY(app.click(QStringLiteral("kivoDownload/leftButton")));
        QVERIFY(app.waitQml(QStringLiteral("!kivoDownload.visible")));
        QVERIFY(app.waitPageIn(productView, QStringLiteral("document.getElementById('pakete').textContent === '1, 2'"), 60000));
        QCOMPARE(app.pageIn(productView, QStringLiteral("document.getElementById('nutzernummer').textContent")).toString(),
                 OidcPeer::demoSubject());
        QCOMPARE(app.pageIn(productView, QStringLiteral("document.getElementById('lehrkraft').textContent")).toString(), QStringLiteral("ja"));
        QVERIFY(app.waitPageIn(productView, QStringLiteral("document.getElementById('produkt').textContent === %1").arg(Road::jsString(productId))));
        // The product's analytics script was replaced by the disabled stub before the page opened.
        QCOMPARE(Road::contentOf(folder + QStringLiteral("/js/emos2.js")), Road::contentOf(QStringLiteral(BRISA_SOURCE_DIR "/data/emos2.txt")));
        QCOMPARE(app.pageIn(productView, QStringLiteral("typeof window.emos3 === 'undefined' && typeof window.emosPropertiesEvent === 'function'")).toBool(),
                 true);
        // A fresh token, asked for as the product asks for it, that the identity server accepts.
        app.pageIn(productView, QStringLiteral("document.getElementById('token').click(); true"));
        QVERIFY(app.waitPageIn(productView, QStringLiteral("document.getElementById('tokenStatus').textContent === 'Antwort: 200 OK (Schlüssel erhalten)'")));
        app.pageIn(productView, QStringLiteral("ZelkoRuntime.getUserAccessToken(function (t, s) { window.__roadToken = [t, s] }); true"));
        QVERIFY(app.waitPageIn(productView, QStringLiteral("!!window.__roadToken")));
        const QJsonArray answer = app.pageIn(productView, QStringLiteral("window.__roadToken")).toArray();
        QCOMPARE(answer.at(1).toString(), QStringLiteral("200 OK"));
        QByteArray body;
        const QUrl userinfo = m_identity->baseUrl().resolved(QUrl(m_identity->realmPath(QStringLiteral("userinfo"))));
        QCOMPARE(Road::get(userinfo, "Bearer " + answer.at(0).toString().toUtf8(), &body), 200);
        QCOMPARE(QJsonDocument::fromJson(body).object().value("sub").toString(), OidcPeer::demoSubject());
        QVERIFY2(!app.log().contains(answer.at(0).toString().toUtf8()), "the token was logged");
        if (m_annotationService) {
            app.pageIn(productView, QStringLiteral("document.getElementById('anmelden').click(); true"));
            QVERIFY(app.waitPageIn(productView, QStringLiteral("document.getElementById('anmeldeStatus').textContent.indexOf('Angemeldet') === 0"), 60000));
        }
        QVERIFY(app.shot(screenshot(QStringLiteral("road-product-page"))));

        // "Produkt schließen": back to the list, the card shows the product installed.
        app.pageIn(productView, QStringLiteral("document.getElementById('beenden').click(); true"));
        QVERIFY(app.waitQml(QStringLiteral("stackView.depth === 1 && !stackView.busy")));
        QVERIFY(app.waitFor([&] { return app.get(cardItem(QStringLiteral("deleteButton")), QStringLiteral("visible")).toBool(); }));
        QCOMPARE(app.get(cardItem(QStringLiteral("downloadButton")), QStringLiteral("visible")).toBool(), false);
        QVERIFY(app.shot(screenshot(QStringLiteral("road-list-installed"))));
        QCOMPARE(app.quit(), 0);
        m_main->clearFaults();
    }

    // Installed after a restart, with no new download; removed through its dialog.
    void secondStart()
    {
        m_main->clearLog();
        RemoteApp app;
        QVERIFY(start(app));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn && ZelkoApp.Login.state === 3"), 60000));
        QVERIFY(app.browserUrls().isEmpty());
        waitForCards(app);
        QCOMPARE(productStatus(app), 2);
        QVERIFY(app.get(cardItem(QStringLiteral("deleteButton")), QStringLiteral("visible")).toBool());
        // Nothing of the product was fetched again.
        QVERIFY(!fetchedAnArchive(*m_main));
        const QString folder = productFolder(app);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/app.html")));

        QVERIFY(app.waitClick(cardItem(QStringLiteral("deleteButton"))));
        QVERIFY(app.waitQml(QStringLiteral("kivoRemove.opened")));
        QVERIFY(app.click(QStringLiteral("kivoRemove/removeNow")));
        QVERIFY(app.waitQml(QStringLiteral("!kivoRemove.visible")));
        QVERIFY(app.waitFor([&] { return productStatus(app) == 0; }));
        QVERIFY(app.waitFor([&] { return app.get(cardItem(QStringLiteral("downloadButton")), QStringLiteral("visible")).toBool(); }));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(app.quit(), 0);
        QVERIFY(!fetchedAnArchive(*m_main));
    }

    // Gone after a restart too.
    void thirdStart()
    {
        RemoteApp app;
        QVERIFY(start(app));
        QVERIFY(app.waitQml(QStringLiteral("ZelkoApp.Login.isLoggedIn && ZelkoApp.Login.state === 3"), 60000));
        waitForCards(app);
        QCOMPARE(productStatus(app), 0);
        QVERIFY(app.get(cardItem(QStringLiteral("downloadButton")), QStringLiteral("visible")).toBool());
        QCOMPARE(app.get(cardItem(QStringLiteral("deleteButton")), QStringLiteral("visible")).toBool(), false);
        QVERIFY(!QFileInfo::exists(productFolder(app)));
        QCOMPARE(app.quit(), 0);
    }

    void walkTheRoad()
    {
        firstStart();
        if (QTest::currentTestFailed())
            return;
        secondStart();
        if (QTest::currentTestFailed())
            return;
        thirdStart();
    }

    // Each road starts without a session or products of an earlier one.
    static void freshData() { QVERIFY(QDir(Road::dataPath()).removeRecursively()); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void throughThePeers()
    {
        freshData();
        OidcPeer identity;
        PublisherPeer main;
        QString error;
        QVERIFY2(identity.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error), qPrintable(error));
        QVERIFY2(main.start(QJsonObject(), &error,
                            identity.baseUrl().resolved(QUrl(identity.realmPath(QStringLiteral("userinfo"))))),
                 qPrintable(error));
        const QString file = Road::writeDeployment(m_dir.path(), main.baseUrl(), identity.baseUrl());
        QVERIFY(!file.isEmpty());
        m_identity = &identity;
        m_main = &main;
        m_annotationService = false;
        m_start = [file](RemoteApp &app) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("BRISA_DEPLOYMENT"), file);
            return app.start(QStringLiteral(BRISA_REMOTEAPP), QStringList(), env);
        };
        walkTheRoad();
    }

    void throughTheDemoLauncher()
    {
        freshData();
        const quint16 firstPort = Road::freePortRange();
        QVERIFY(firstPort != 0);
        OidcPeer identity;
        PublisherPeer main;
        m_identity = &identity;
        m_main = &main;
        m_annotationService = true;
        const QString root = m_dir.path();
        m_start = [&identity, &main, root, firstPort](RemoteApp &app) {
            if (!Road::startDemo(app, QStringLiteral(BRISA_REMOTEAPP), root, firstPort))
                return false;
            identity.attach(quint16(firstPort + 1));
            main.attach(firstPort);
            return true;
        };
        walkTheRoad();
    }
};

QTEST_GUILESS_MAIN(TstProductRoad)
#include "tst_productroad.moc"
