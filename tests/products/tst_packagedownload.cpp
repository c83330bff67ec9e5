// Package downloads against the publisher peer: the requests and headers sent, files in place,
// status and table, progress, the finish window, the failure table, the refresh and status rules,
// tokens by host, and removal.
#include "kivo.h"
#include "kivodata.h"
#include "kivodownloadmanager.h"
#include "oauthrequesthooks.h"
#include "publisherpeer.h"
#include "storefixture.h"
#include "zipwriter.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QOAuth2AuthorizationCodeFlow>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// The bearer token the OAuth flow carries. The same value is listed for user-1 in the peer's
// description, and the request checks expect it after "Bearer ".
const QString kAccess = QStringLiteral("access-1");
const QString kIdToken = QStringLiteral("id-token-1");
// Name of the request header in which an archive request carries the ID token. The address
// requests use only the bearer token.
const QString kHeader = QStringLiteral(".brisa-demo.localhost");

// The same size and seed give the same bytes, so a test can compute the expected content again
// instead of keeping it: noise(300000, 1) fills film.bin on the peer and is later compared with
// the installed file. Random bytes hardly compress, so an archive stays about as large as its
// content and the rate limits below give predictable times.
QByteArray noise(int size, quint32 seed)
{
    // Leaving the buffer uninitialized is fine because the loop below writes each byte.
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        out[i] = char(generator.generate() & 0xff);
    return out;
}

// One entry of the product's package list. The sizes are fixed text and do not follow the archive
// the peer really serves, so no test may derive progress from them. The version "2" is what
// removal() later expects to find as the disk version.
QJsonObject packageEntry(const QString &kind, const QString &aid, const QString &modified = QStringLiteral("2024-01-01T00:00:00Z"))
{
    return QJsonObject{{"kind", kind}, {"type", "archive"}, {"size", "1000"}, {"modified", modified},
                       {"data", QJsonObject{{"aid", aid}, {"title", kind}, {"version", "2"}, {"size_uncompressed", "10"}}}};
}

// Numbers the packages from 1 in list order, so {"base", "media"} gives base the aid "1" and media
// "2".
QJsonObject serviceJson(const QString &id, const QStringList &kinds)
{
    QJsonArray list;
    int aid = 1;
    for (const QString &kind : kinds)
        list.append(packageEntry(kind, QString::number(aid++)));
    return QJsonObject{{"id", id}, {"application_list", list}};
}

// The product number is "P-" plus the id, the same rule product() uses for the license info.
// Change both together.
QJsonObject peerPackage(const QString &id, const QString &kind, const QJsonArray &files)
{
    return QJsonObject{{"produktnummer", "P-" + id}, {"id", id}, {"kind", kind}, {"files", files}};
}

// The content travels as base64 because a JSON string cannot hold arbitrary bytes such as those of
// noise().
QJsonObject peerFile(const QString &name, const QByteArray &data)
{
    return QJsonObject{{"name", name}, {"base64", QString::fromLatin1(data.toBase64())}};
}

// Reads the saved status back from disk, so a test sees what was written and not just what the
// object holds in memory. A product without a row gives "none", which keeps "never saved" apart
// from a saved 0: after a removal the row must read "0". In the rows, 0 stands for NoPackage, 1
// for MainPackage and 2 for CompletePackage.
QByteArray statusRow(const QString &id)
{
    const QJsonArray rows = SecureIO::readFromDisk(Paths::data(QStringLiteral("downloadStatus.dat")), false)
                                .value(QStringLiteral("data")).toArray();
    for (const QJsonValue &row : rows) {
        if (row.toObject().value("dienstId").toString() == id)
            return QByteArray::number(row.toObject().value("downloadStatus").toInt());
    }
    return "none";
}

// Searches subfolders too, so an archive counts wherever below the folder it lies. The names come
// back with their path.
QStringList archivesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next());
    return names;
}

// Records the messages of the error handler from its construction on. Create it before the
// download it watches, or early messages are missed.
struct Errors
{
    // The spy connects here. In the recorded calls, argument 0 is the source id, 3 the text shown
    // and 4 the tag.
    explicit Errors(ErrorHandler *handler)
        : spy(handler, &ErrorHandler::error)
    {
    }
    // Tags in the order they were emitted. Tests compare the whole list, so one message too many
    // fails just like a missing one.
    QStringList tags() const
    {
        QStringList out;
        for (const QList<QVariant> &call : spy)
            out.append(call.at(4).toString());
        return out;
    }
    // Open to the tests because some also check the source id and the text of a call.
    QSignalSpy spy;
};

} // namespace

// Each test builds its products with product(), starts downloads on them and then compares three
// things: what the peer logged, what lies on disk and what the product reports. The store, the
// peer, the network manager and the OAuth handler live for the whole run, while init() and
// cleanup() reset what a single test changes. Tests steer the peer by adding faults to a path
// before the download starts.
class PackageDownloadTest : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() and deleted by hand in cleanupTestCase(), since it has no parent.
    StoreFixture *m_store = nullptr;
    PublisherPeer m_peer;
    QNetworkAccessManager m_network;
    QOAuth2AuthorizationCodeFlow *m_flow = nullptr;
    OAuthGlobalRequestHandler *m_handler = nullptr;
    // The products of the running test, deleted by cleanup(). A test that lets a product delete
    // itself must take it out of this list first, or it would be deleted twice.
    QList<KivoData *> m_kivos;

    // Makes the peer the sign-on host and sets which further hosts count as archive hosts. Without
    // an argument there are none, which is the state init() restores before each test.
    void useDeployment(const QList<QUrl> &archiveHosts = {})
    {
        DeploymentSettings deployment = DeploymentSettings::defaults();
        deployment.ssoHost = m_peer.baseUrl();
        deployment.archiveHosts = archiveHosts;
        DeploymentSettings::setCurrent(deployment);
        // The old settings object is destroyed before the new one is built. With the assignment
        // alone, the new one would be constructed while the old one still existed.
        m_store->settings.reset();
        m_store->settings = std::make_unique<ApplicationSettings>();
    }

    // Builds a product wired to the peer and ready to download. The ID token given here is the
    // first one; tokensByHost() changes the identity afterwards and expects the newer token in the
    // request.
    KivoData *product(const QString &id, const QStringList &kinds = {QStringLiteral("base"), QStringLiteral("media")})
    {
        auto *kivo = new KivoData(this);
        kivo->setLicenseInfo(QJsonObject{{"dienst_id", id}, {"produktnummer", "P-" + id}});
        kivo->setServiceInfo(serviceJson(id, kinds));
        kivo->setNetwork(m_peer.baseUrl(), &m_network);
        kivo->setDownloadInfo(QStringLiteral("user-1"), kIdToken);
        m_kivos.append(kivo);
        return kivo;
    }

    // Gives the first package of that kind, or null if the product has none. The tests use the
    // result unchecked, so ask only for kinds that were passed to product().
    AdditionalInfo *package(KivoData *kivo, const QString &kind)
    {
        for (AdditionalInfo *p : kivo->additionalInfo()) {
            if (p->kind == kind)
                return p;
        }
        return nullptr;
    }

    // Lets the refresh of id/kind answer with address.
    void answerAddress(const QString &id, const QString &kind, const QJsonObject &answer, int status = 200)
    {
        // The fault replaces the peer's own reply on the address path, so the test decides which
        // archive address the product gets. Add it before the download starts.
        QVERIFY(m_peer.addFault(QJsonObject{{"path", PublisherPeer::downloadPath(id, kind)},
                                            {"action", "status"},
                                            {"status", status},
                                            {"body", QString::fromUtf8(QJsonDocument(answer).toJson())}}));
    }

    // Waits until nothing of the product runs any more.
    static bool settle(KivoData *kivo)
    {
        // The flags alone are not enough: a failure of one package can clear them while the
        // manager still loads another, so the manager's own record is asked as well. The manager
        // may not exist yet, hence the null check.
        const auto idle = [kivo] {
            return !kivo->downloading() && !kivo->extracting()
                && !(kivo->downloadManager() && kivo->downloadManager()->hasWork());
        };
        // Gives up after 20 seconds and then reports false, so callers wrap the call in QVERIFY.
        // qWait keeps the event loop running, without which no network reply would arrive.
        QElapsedTimer timer;
        timer.start();
        while (!idle() && timer.elapsed() < 20000)
            QTest::qWait(20);
        // Queued ends (a request's done after its finish) run before the caller goes on.
        QCoreApplication::processEvents();
        // Asked again because the events just processed may have changed the state.
        return idle();
    }

private slots:
    // The peer has to run before useDeployment(), which takes its base address for the deployment.
    void initTestCase()
    {
        StoreFixture::nameApplication();
        m_store = new StoreFixture;
        m_store->method->setIdentity(QStringLiteral("user-1"), QString(), kIdToken);
        // A subfolder and a name with umlauts check that paths survive packing, download and
        // unpacking.
        const QJsonArray baseFiles{peerFile("index.html", "<h1>Basis</h1>"), peerFile("js/app.js", "start();"),
                                   peerFile(QStringLiteral("Bücher/Übung.txt"), "Umlaut")};
        // About 301000 bytes in all. The rates and cut-off points in the tests are chosen against
        // this size: at 1500000 bytes per second it takes about 0.2 s, at 200000 about 1.5 s.
        const QJsonArray mediaFiles{peerFile("media/film.bin", noise(300000, 1)), peerFile("media/ton.bin", noise(1000, 2))};
        // S1 and S2 serve the same files, so tests with two products differ only in the id.
        const QJsonObject description{
            {"users", QJsonArray{QJsonObject{{"sub", "user-1"}, {"tokens", QJsonArray{kAccess}}, {"entries", QJsonArray{}}}}},
            {"packages", QJsonArray{peerPackage("S1", "base", baseFiles), peerPackage("S1", "media", mediaFiles),
                                    peerPackage("S2", "base", baseFiles), peerPackage("S2", "media", mediaFiles)}},
        };
        QString error;
        QVERIFY2(m_peer.start(description, &error), qPrintable(error));
        // Requests go straight to the local peer, whatever proxy the machine is set up with.
        m_network.setProxy(QNetworkProxy::NoProxy);
        useDeployment();
        m_flow = new QOAuth2AuthorizationCodeFlow(this);
        // The flow gets its token directly, so no sign-in takes place.
        m_flow->setToken(kAccess);
        m_handler = new OAuthGlobalRequestHandler(this);
        auto *settings = new OAuthRequestSettings(m_handler);
        settings->setAuth(m_flow);
        m_handler->setSettings(settings);
    }

    void cleanupTestCase()
    {
        // The global handler is cleared first, so no request can reach it while the peer and the
        // store go away.
        SimpleNet::GlobalRequestHandler::setInstance(nullptr);
        m_peer.stop();
        delete m_store;
    }

    // Undoes what an earlier test may have left behind. The cache has to be empty because tests
    // count the archives in it, and the log because they count requests. Faults added without a
    // count would otherwise still answer in the next test. The deployment and the identity are set
    // again because tokensByHost() changes both.
    void init()
    {
        QDir(Paths::cache()).removeRecursively();
        StoreFixture::freshFolders();
        m_peer.clearLog();
        m_peer.clearFaults();
        useDeployment();
        m_store->method->setIdentity(QStringLiteral("user-1"), QString(), kIdToken);
    }

    // Qt Test also runs this after a failed test, so no product outlives its test. qDeleteAll
    // leaves the pointers in the list, so it must be cleared as well.
    void cleanup()
    {
        qDeleteAll(m_kivos);
        m_kivos.clear();
    }

    // Both packages started together through the facade: fresh addresses, archives with the
    // tokens, files in place, cache emptied, one announcement and the 10 s window.
    void twoPackagesThroughTheFacade()
    {
        // The product has both packages and nothing installed, so each of the two downloads has to
        // ask for an address first.
        KivoData *kivo = product(QStringLiteral("S1"));
        Kivo facade(kivo, nullptr);
        QSignalSpy finished(&facade, &Kivo::downloadFinished);
        QSignalSpy started(kivo, &KivoData::downloadStartet);
        QSignalSpy window(kivo, &KivoData::recentlyDownloadedChanged);
        Errors errors(&m_store->errors);
        facade.download(0);
        facade.download(1);
        // Checked without running the event loop in between: the flag is already set when
        // download() returns.
        QVERIFY(kivo->downloading());
        // The second package joins the running download, so the start is announced once for both.
        QCOMPARE(started.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(settle(kivo));
        // Counted again once all is idle, because a second announcement could still have come
        // after the first was seen.
        QCOMPARE(finished.count(), 1);
        QVERIFY(errors.tags().isEmpty());
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
        QCOMPARE(facade.status(), Kivo::CompletePackage);
        QCOMPARE(statusRow("S1"), QByteArray("2"));

        const QString folder = Paths::kivo(QStringLiteral("S1"));
        QCOMPARE(StoreFixture::readFile(folder + "/index.html"), QByteArray("<h1>Basis</h1>"));
        QCOMPARE(StoreFixture::readFile(folder + QStringLiteral("/Bücher/Übung.txt")), QByteArray("Umlaut"));
        QCOMPARE(StoreFixture::readFile(folder + "/media/film.bin"), noise(300000, 1));
        // The archives must be gone from the cache after they have been unpacked.
        QVERIFY(archivesIn(Paths::cache()).isEmpty());
        for (AdditionalInfo *p : kivo->additionalInfo()) {
            QCOMPARE(p->downloadProgress, 100);
            // An install stamp that is not older than the server's time means no update. It may be
            // later, so this does not ask for equality.
            QVERIFY(p->previouslyModified >= p->modified);
        }
        QVERIFY(!kivo->updateAvailable());

        // Refreshes and archives as sent.
        for (const QString &kind : {QStringLiteral("base"), QStringLiteral("media")}) {
            const QJsonArray refresh = m_peer.log(PublisherPeer::downloadPath("S1", kind));
            // One address request per package: starting the second package must not ask again for
            // the first.
            QCOMPARE(refresh.size(), 1);
            const QJsonObject r = refresh.first().toObject();
            QCOMPARE(r.value("method").toString(), QStringLiteral("GET"));
            QCOMPARE(PublisherPeer::header(r, "authorization"), "Bearer " + kAccess);
            // Neither request may carry cookies, although both use the same network manager.
            QVERIFY(PublisherPeer::header(r, "cookie").isEmpty());
            QVERIFY(PublisherPeer::header(r, "user-agent").startsWith("zelko-app/"));
            const QJsonArray archive = m_peer.log("/files/S1/" + kind + ".zip");
            QCOMPARE(archive.size(), 1);
            const QJsonObject a = archive.first().toObject();
            QCOMPARE(PublisherPeer::header(a, "authorization"), "Bearer " + kAccess);
            // The archive request carries the ID token in addition to the bearer token. It gets
            // both here because the archive lies on the publisher's own host.
            QCOMPARE(PublisherPeer::header(a, kHeader.toUtf8()), kIdToken);
            QVERIFY(PublisherPeer::header(a, "user-agent").startsWith("zelko-app/"));
            QVERIFY(PublisherPeer::header(a, "cookie").isEmpty());
        }

        // The window: open now, closed after 10 s, opened and closed once.
        QVERIFY(facade.recentlyDownloaded());
        // One signal for opening so far; closing adds the second. The wait of 15 s leaves 5 s of
        // slack over the 10 s window.
        QCOMPARE(window.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!facade.recentlyDownloaded(), 15000);
        QCOMPARE(window.count(), 2);
    }

    // "rate" slows the transfer but leaves its length known, so a percentage can be computed.
    // "nolength" sends the archive without a length.
    void progressForKnownAndUnknownSizes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("known size") << QStringLiteral("rate");
        QTest::newRow("unknown size") << QStringLiteral("nolength");
    }

    void progressForKnownAndUnknownSizes()
    {
        QFETCH(QString, action);
        KivoData *kivo = product(QStringLiteral("S1"));
        AdditionalInfo *media = package(kivo, "media");
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", action}, {"bytesPerSecond", 1500000}}));
        QList<int> seen;
        // Notes the package's value at each change signal, so the list shows the steps as an
        // observer of the product would see them. Connected before the start, or the first value
        // would be missed.
        connect(kivo, &KivoData::progressChanged, this, [&] { seen.append(media->downloadProgress); });
        kivo->downloadPackage(media);
        QVERIFY(settle(kivo));
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
        // A first and a last value and at least one between them, so the checks on the middle part
        // do not pass on an empty list.
        QVERIFY(seen.size() >= 3);
        // A started package shows 1 before any percentage is known.
        QCOMPARE(seen.first(), 1);
        QCOMPARE(media->downloadProgress, 100);
        // Drops the first and the last value: {1, 20, 60, 100} leaves {20, 60}.
        const QList<int> middle = seen.mid(1, seen.size() - 2);
        if (action == QLatin1String("nolength")) {
            // Without a length there is no percentage, so only 0 and the final 100 may appear.
            for (int value : middle)
                QVERIFY2(value == 0 || value == 100, qPrintable(QString::number(value)));
        } else {
            // At least one real step must be seen, so a jump from 1 straight to 100 fails.
            QVERIFY(std::any_of(middle.begin(), middle.end(), [](int v) { return v > 1 && v < 100; }));
            // Progress may stand still but must not fall back.
            QVERIFY(std::is_sorted(middle.begin(), middle.end()));
        }
    }

    // A product with a single package is complete once that is in, whatever its kind. With two
    // packages, base alone gives MainPackage, while any other kind alone already gives
    // CompletePackage. Base coming after media must not lower the status again.
    void statusRule_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<int>("status");
        QTest::newRow("one base") << QStringList{"base"} << QStringList{"base"} << int(KivoData::CompletePackage);
        QTest::newRow("one media") << QStringList{"media"} << QStringList{"media"} << int(KivoData::CompletePackage);
        QTest::newRow("two, base") << QStringList{"base", "media"} << QStringList{"base"} << int(KivoData::MainPackage);
        QTest::newRow("two, media alone") << QStringList{"base", "media"} << QStringList{"media"} << int(KivoData::CompletePackage);
        QTest::newRow("two, base then media") << QStringList{"base", "media"} << QStringList{"base", "media"} << int(KivoData::CompletePackage);
        QTest::newRow("two, media then base") << QStringList{"base", "media"} << QStringList{"media", "base"} << int(KivoData::CompletePackage);
        QTest::newRow("two, another kind") << QStringList{"base", "extra"} << QStringList{"extra"} << int(KivoData::CompletePackage);
    }

    // Reports packages as unpacked straight to the manager, in the order of the row, so the rule
    // is tested without network or archives.
    void statusRule()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, installed);
        QFETCH(int, status);
        KivoData *kivo = product(QStringLiteral("S1"), kinds);
        // The manager has to be created by hand here, since no download runs that would need it.
        kivo->setupDownloadManager();
        for (const QString &kind : installed)
            kivo->downloadManager()->finishDecompression(package(kivo, kind));
        QCOMPARE(int(kivo->status()), status);
        // The status must also have been saved, not just set in memory.
        QCOMPARE(statusRow("S1"), QByteArray::number(status));
    }

    // Without an update, base is requested only at status 0 and any other package at 0 or 1. With
    // an update, a package is requested at whatever status. So "main, media" sends and "main,
    // base" does not.
    void refreshRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("sent");
        QTest::newRow("none, base") << 0 << false << "base" << true;
        QTest::newRow("none, media") << 0 << false << "media" << true;
        QTest::newRow("main, base") << 1 << false << "base" << false;
        QTest::newRow("main, media") << 1 << false << "media" << true;
        QTest::newRow("complete, base") << 2 << false << "base" << false;
        QTest::newRow("complete, media") << 2 << false << "media" << false;
        QTest::newRow("main, update, base") << 1 << true << "base" << true;
        QTest::newRow("complete, update, base") << 2 << true << "base" << true;
        QTest::newRow("complete, update, media") << 2 << true << "media" << true;
    }

    void refreshRule()
    {
        QFETCH(int, status);
        QFETCH(bool, update);
        QFETCH(QString, kind);
        QFETCH(bool, sent);
        KivoData *kivo = product(QStringLiteral("S1"));
        kivo->setNetwork(m_peer.baseUrl(), nullptr); // nothing leaves the process
        // The column holds the plain number: 0 is NoPackage, 1 MainPackage, 2 CompletePackage.
        kivo->setStatus(KivoData::KivoStatus(status));
        // An install stamp one day older than the server's time makes an update, an equal one does
        // not.
        for (AdditionalInfo *p : kivo->additionalInfo())
            p->previouslyModified = update ? p->modified.addDays(-1) : p->modified;
        // The update flag is worked out from the dates, so this has to follow their change.
        kivo->checkUpdateAvailable();
        QSignalSpy started(kivo, &KivoData::downloadStartet);
        kivo->downloadPackage(package(kivo, kind));
        // The request object is a child of the product, so its existence shows the decision even
        // though it cannot be sent. It is counted before the event loop runs again, while the
        // object is still there.
        QCOMPARE(kivo->findChildren<DownloadUrlRefreshRequest *>().size(), sent ? 1 : 0);
        QCOMPARE(started.count(), sent ? 1 : 0);
        // A refresh refused at send leaves the package idle.
        QVERIFY(!package(kivo, kind)->downloading);
        QVERIFY(!kivo->downloading());
    }

    // The letter in the tag tells the stage: U for the address, D for the archive download, E for
    // unpacking. After D comes the HTTP status.
    void failures_data()
    {
        QTest::addColumn<QJsonObject>("refresh"); // the address answer, empty: the peer's own
        QTest::addColumn<QJsonObject>("fault");   // on the archive path
        QTest::addColumn<QString>("tag");         // empty: nothing shown
        QTest::addColumn<bool>("partialKept");
        QTest::addColumn<int>("archiveRequests"); // -1: one or more (the network layer may send again)
        const QJsonObject none;
        QTest::newRow("address without url") << QJsonObject{{"status", 200}, {"body", "{}"}} << none << "KDM/U: 1" << false << 0;
        QTest::newRow("address with another scheme")
            << QJsonObject{{"status", 200}, {"body", "{\"url\":\"ftp://127.0.0.1/files/S1/media.zip\"}"}} << none << "KDM/U: 2" << false << 0;
        QTest::newRow("address over plain http off loopback")
            << QJsonObject{{"status", 200}, {"body", "{\"url\":\"http://example.invalid/a.zip\"}"}} << none << "KDM/U: 2" << false << 0;
        // A failed address request shows no message and asks for no archive.
        QTest::newRow("address answer 500") << QJsonObject{{"status", 500}, {"body", "{}"}} << none << "" << false << 0;
        QTest::newRow("archive 404") << none << QJsonObject{{"action", "status"}, {"status", 404}} << "KDM/D: 404" << false << 1;
        // The fault answers just once, so a second try would succeed and show up as a second
        // request. One request in the log means a 401 is not tried again.
        QTest::newRow("archive 401") << none << QJsonObject{{"action", "status"}, {"status", 401}, {"count", 1}} << "KDM/D: 401" << false << 1;
        // The download itself succeeds here, so the failure only shows when the page is unpacked
        // as an archive, and the tag is E instead of D.
        QTest::newRow("archive 200 with a page")
            << none << QJsonObject{{"action", "status"}, {"status", 200}, {"contentType", "text/html"}, {"body", "<html>Wartung</html>"}}
            << "KDM/E: -1000" << false << 1;
        // The status had arrived before the connection closed, so the tag shows 200 although the
        // download failed.
        QTest::newRow("archive cut off") << none << QJsonObject{{"action", "partial"}, {"bytes", 5000}, {"then", "close"}}
                                         << "KDM/D: 200" << false << -1;
        // The redirect is not followed: its own status is shown and the peer sees a single archive
        // request.
        QTest::newRow("archive redirected") << none << QJsonObject{{"action", "redirect"}, {"location", "http://127.0.0.2:9/x.zip"}}
                                            << "KDM/D: 302" << false << 1;
    }

    // One package fails as the table says: the message, the partial archive, the flags, and an
    // installed copy and status that stay as they were.
    void failures()
    {
        QFETCH(QJsonObject, refresh);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, tag);
        QFETCH(bool, partialKept);
        QFETCH(int, archiveRequests);
        KivoData *kivo = product(QStringLiteral("S1"));
        // With MainPackage and no update, media is still requested while base would not be, as in
        // refreshRule().
        kivo->setStatus(KivoData::MainPackage);
        StoreFixture::writeFile(Paths::kivo("S1") + "/index.html", "installed");
        // Taken after the installed file is written, so the comparison at the end covers that file
        // as well.
        const auto before = StoreFixture::snapshot();
        if (!refresh.isEmpty()) {
            // A row holds only the answer; the path and action are added here, since they are the
            // same for each address fault.
            QJsonObject f = refresh;
            f.insert("path", PublisherPeer::downloadPath("S1", "media"));
            f.insert("action", "status");
            QVERIFY(m_peer.addFault(f));
        }
        if (!fault.isEmpty()) {
            QJsonObject f = fault;
            f.insert("path", "/files/S1/media.zip");
            QVERIFY(m_peer.addFault(f));
        }
        Errors errors(&m_store->errors);
        QSignalSpy failed(kivo, &KivoData::downloadFailed);
        kivo->downloadPackage(package(kivo, "media"));
        if (tag.isEmpty()) {
            // With no message to wait for, the cleared flag is the sign that the attempt is over.
            // That nothing was shown is checked further down.
            QTRY_VERIFY_WITH_TIMEOUT(!kivo->downloading(), 20000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(errors.tags(), QStringList{tag}, 20000);
            // The message must come from this product's manager, so the store can tell products
            // apart.
            QCOMPARE(errors.spy.first().at(0).toInt(), kivo->downloadManager()->sourceId());
            QCOMPARE(errors.spy.first().at(3).toString(),
                     QStringLiteral("Bei einem oder mehreren Ihrer Produkten ist ein Fehler beim Download aufgetreten. "
                                    "Bitte versuchen Sie es später erneut, oder kontaktieren Sie den Kundenservice."));
            QCOMPARE(failed.count(), 1);
        }
        QVERIFY(settle(kivo));
        // Compared again after all work has ended, so that a late second message is caught.
        QCOMPARE(errors.tags(), tag.isEmpty() ? QStringList() : QStringList{tag});
        if (archiveRequests < 0)
            QVERIFY(m_peer.log("/files/S1/media.zip").size() >= 1);
        else
            QCOMPARE(m_peer.log("/files/S1/media.zip").size(), archiveRequests);
        QCOMPARE(!archivesIn(Paths::cache()).isEmpty(), partialKept);
        const AdditionalInfo *media = package(kivo, "media");
        QVERIFY(!media->downloading && !media->extracting);
        // A failed unpacking leaves the finished download's 100.
        QCOMPARE(media->downloadProgress, tag.startsWith("KDM/E") ? 100 : 0);
        QCOMPARE(kivo->status(), KivoData::MainPackage);
        QCOMPARE(StoreFixture::snapshot(), before);
    }

    // Aborting: before any status the failure shows code 0; after status 200 nothing is shown and
    // the partial archive stays until the next download of that package.
    void abortBeforeAndAfterTheStatus()
    {
        KivoData *kivo = product(QStringLiteral("S1"));
        AdditionalInfo *media = package(kivo, "media");
        Errors errors(&m_store->errors);
        // The peer takes the request but never answers, so no status arrives before the abort. The
        // count of 1 leaves the next request to this path free for the second fault.
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", "hang"}, {"count", 1}}));
        kivo->downloadPackage(media);
        // Waits until the archive request is out; an abort before that would hit the address
        // request instead.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.log("/files/S1/media.zip").size(), 1, 20000);
        kivo->abortDownload();
        QTRY_COMPARE_WITH_TIMEOUT(errors.tags(), QStringList{"KDM/D: 0"}, 20000);
        QVERIFY(settle(kivo));
        QVERIFY(archivesIn(Paths::cache()).isEmpty());

        // The archive has about 301000 bytes, so after 100000 the transfer is surely unfinished.
        // It then stalls and waits for the abort.
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", "partial"}, {"bytes", 100000}, {"then", "stall"}, {"count", 1}}));
        kivo->downloadPackage(media);
        // Bytes on disk prove that the status has arrived and the body has begun.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(kivo->downloadManager()->getDownloadLocation(media)).size() > 0, 20000);
        kivo->abortDownload();
        QVERIFY(settle(kivo));
        // Still only the message of the first abort.
        QCOMPARE(errors.tags(), QStringList{"KDM/D: 0"});
        QCOMPARE(archivesIn(Paths::cache()).size(), 1);
        QCOMPARE(kivo->status(), KivoData::NoPackage);
        QVERIFY(!media->downloading);
        QCOMPARE(media->downloadProgress, 0);
        // The next download of the package starts from a fresh archive.
        kivo->downloadPackage(media);
        QVERIFY(settle(kivo));
        // Media alone completes a product with two packages, as in statusRule().
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
        QVERIFY(archivesIn(Paths::cache()).isEmpty());
    }

    // Two products failing at once: two messages, each under its own manager's source.
    void twoProductsTwoSources()
    {
        KivoData *first = product(QStringLiteral("S1"));
        KivoData *second = product(QStringLiteral("S2"));
        for (const QString &path : {QStringLiteral("/files/S1/base.zip"), QStringLiteral("/files/S2/base.zip")})
            QVERIFY(m_peer.addFault(QJsonObject{{"path", path}, {"action", "status"}, {"status", 404}}));
        Errors errors(&m_store->errors);
        // Neither call waits, so both downloads are under way together.
        first->downloadPackage(package(first, "base"));
        second->downloadPackage(package(second, "base"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.spy.count(), 2, 20000);
        const int a = errors.spy.at(0).at(0).toInt();
        const int b = errors.spy.at(1).at(0).toInt();
        QVERIFY(a != b);
        // Either product may fail first, so the two source ids are compared as a set.
        QCOMPARE(QSet<int>({a, b}), QSet<int>({first->downloadManager()->sourceId(), second->downloadManager()->sourceId()}));
        // Both managers register under the same name; only the id tells them apart.
        QCOMPARE(m_store->errors.get(a).name, QStringLiteral("KivoDownloadManager"));
        QCOMPARE(m_store->errors.get(b).name, QStringLiteral("KivoDownloadManager"));
    }

    // Tokens go to the publisher's hosts and the deployment's archive hosts only; the archive
    // header holds the ID token of the moment it is sent.
    void tokensByHost_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("archive elsewhere") << false;
        QTest::newRow("archive on a listed archive host") << true;
    }

    void tokensByHost()
    {
        QFETCH(bool, listed);
        // The same peer under another origin: "localhost" is not the publisher's 127.0.0.1.
        QUrl other = m_peer.baseUrl();
        other.setHost(QStringLiteral("localhost"));
        // Set before the product is built, and undone by init() before the next test.
        useDeployment(listed ? QList<QUrl>{other} : QList<QUrl>{});
        KivoData *kivo = product(QStringLiteral("S1"));
        QUrl address = other;
        address.setPath(QStringLiteral("/files/S1/base.zip"));
        answerAddress("S1", "base", QJsonObject{{"url", address.toString()}});
        // The product was built with the first token. Finding the second one in the header shows
        // that the token is read when the request is sent.
        m_store->method->setIdentity(QStringLiteral("user-1"), QString(), QStringLiteral("id-token-2"));
        kivo->downloadPackage(package(kivo, "base"));
        QVERIFY(settle(kivo));
        // The archive arrives in both rows; only the headers differ.
        QCOMPARE(kivo->status(), KivoData::MainPackage);
        const QJsonArray archive = m_peer.log("/files/S1/base.zip");
        QCOMPARE(archive.size(), 1);
        const QJsonObject a = archive.first().toObject();
        // For a host that is not listed, the header must be empty.
        QCOMPARE(PublisherPeer::header(a, "authorization"), listed ? "Bearer " + kAccess : QString());
        QCOMPARE(PublisherPeer::header(a, kHeader.toUtf8()), listed ? QStringLiteral("id-token-2") : QString());
        // The address request itself always goes to the publisher with the bearer token.
        const QJsonObject r = m_peer.log(PublisherPeer::downloadPath("S1", "base")).first().toObject();
        QCOMPARE(PublisherPeer::header(r, "authorization"), "Bearer " + kAccess);
    }

    // Ids become path segments only when safe; an unsafe one sends, writes and removes nothing.
    void unsafeIdsSendNothing()
    {
        // Gives the snapshot a file outside the product's own folder, so that a removal reaching
        // too far would show.
        StoreFixture::writeFile(Paths::data("x/keep.txt"), "keep");
        // As a path segment, ".." would lead out of the folder that holds the products.
        KivoData *kivo = product(QStringLiteral(".."));
        const auto before = StoreFixture::snapshot();
        kivo->downloadPackage(package(kivo, "base"));
        kivo->remove();
        // Lets anything queued run before the log is checked.
        QTest::qWait(0);
        QVERIFY(!kivo->downloading());
        QCOMPARE(m_peer.log().size(), 0);
        QCOMPARE(StoreFixture::snapshot(), before);

        // A kind with a separator is refused too; an id with odd characters goes encoded.
        KivoData *odd = product(QStringLiteral("S 1?#"));
        // Unencoded, "?" would begin a query and "#" a fragment, and the path would end early.
        // Encoded, "S 1?#" becomes "S%201%3F%23".
        odd->downloadPackage(package(odd, "base"));
        QVERIFY(settle(odd));
        const QJsonArray log = m_peer.log();
        // Only the address request goes out; no archive request follows it.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value("path").toString(), PublisherPeer::downloadPath(QStringLiteral("S%201%3F%23"), "base"));
    }

    // A hostile archive through the downloader: refused, the installed copy and status unchanged.
    void hostileArchiveKeepsTheInstalledCopy()
    {
        KivoData *kivo = product(QStringLiteral("S1"));
        kivo->setStatus(KivoData::MainPackage);
        // Writes the status row before the snapshot, so the unchanged row is part of the
        // comparison.
        kivo->updateDownloadStatus();
        StoreFixture::writeFile(Paths::kivo("S1") + "/index.html", "installed");
        // A harmless entry comes first and one that climbs out of the folder second. The whole
        // archive must be refused: a.txt may not end up in the installed copy either.
        const QUrl url = m_peer.putFile("evil.zip", ZipWriter::make({ZipEntry::file("media/a.txt", "a"),
                                                                      ZipEntry::file("../../evil.txt", "x")}));
        answerAddress("S1", "media", QJsonObject{{"url", url.toString()}});
        const auto before = StoreFixture::snapshot();
        Errors errors(&m_store->errors);
        kivo->downloadPackage(package(kivo, "media"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.tags(), QStringList{"KDM/E: -2001"}, 20000);
        QVERIFY(settle(kivo));
        QCOMPARE(StoreFixture::snapshot(), before);
        QCOMPARE(kivo->status(), KivoData::MainPackage);
        QCOMPARE(statusRow("S1"), QByteArray("1"));
    }

    // One package unpacked, the other failed: the announcement still comes (the store saves the
    // install), after both are over.
    void oneUnpackedOneFailed()
    {
        KivoData *kivo = product(QStringLiteral("S1"));
        // Without a count the fault stays in place, so media remains open until the abort.
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", "hang"}}));
        QSignalSpy finished(kivo, &KivoData::downloadFinished);
        Errors errors(&m_store->errors);
        kivo->downloadPackage(package(kivo, "base"));
        kivo->downloadPackage(package(kivo, "media"));
        // The base package is in while the media package still waits for its answer.
        QTRY_COMPARE_WITH_TIMEOUT(kivo->status(), KivoData::MainPackage, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.log("/files/S1/media.zip").size(), 1, 20000);
        // Base is already in, but the announcement has to wait for the package still open.
        QCOMPARE(finished.count(), 0);
        kivo->abortDownload();
        QTRY_COMPARE_WITH_TIMEOUT(errors.tags(), QStringList{"KDM/D: 0"}, 20000);
        QVERIFY(settle(kivo));
        QCOMPARE(finished.count(), 1);
        // The failed package leaves the status of the unpacked one alone.
        QCOMPARE(kivo->status(), KivoData::MainPackage);
    }

    // After an error step clears every flag, a package still downloading by the manager's record
    // is not started a second time.
    void busyPackageIsNotStartedAgain()
    {
        KivoData *kivo = product(QStringLiteral("S1"));
        // At this rate media needs about 1.5 s, long enough for base to fail in the meantime.
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", "rate"}, {"bytesPerSecond", 200000}}));
        QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/S1/base.zip"}, {"action", "status"}, {"status", 404}}));
        Errors errors(&m_store->errors);
        kivo->downloadPackage(package(kivo, "media"));
        // Media must really be loading before base is started, or the failure could come too
        // early.
        QTRY_COMPARE_WITH_TIMEOUT(m_peer.log("/files/S1/media.zip").size(), 1, 20000);
        kivo->downloadPackage(package(kivo, "base"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.tags(), QStringList{"KDM/D: 404"}, 20000);
        QVERIFY(!package(kivo, "media")->downloading); // the flags lie now
        kivo->downloadPackage(package(kivo, "media"));
        QVERIFY(settle(kivo));
        // One address request and one archive request in all: the second call was ignored although
        // the flag said idle.
        QCOMPARE(m_peer.log(PublisherPeer::downloadPath("S1", "media")).size(), 1);
        QCOMPARE(m_peer.log("/files/S1/media.zip").size(), 1);
        // Base failed, but media alone completes the product.
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
    }

    // A server clock ahead of ours: the install keeps the server's time, so no update shows.
    void serverClockAhead()
    {
        KivoData *kivo = product(QStringLiteral("S1"), {QStringLiteral("base")});
        AdditionalInfo *base = package(kivo, "base");
        // If the install were stamped with the local clock, the stamp would be two days older than
        // the server's time and an update would show at once.
        base->modified = QDateTime::currentDateTime().addDays(2);
        kivo->downloadPackage(base);
        QVERIFY(settle(kivo));
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
        QCOMPARE(base->previouslyModified, base->modified);
        // Works the flag out again from the dates as they stand after the install.
        kivo->checkUpdateAvailable();
        QVERIFY(!kivo->updateAvailable());
    }

    void removal()
    {
        KivoData *kivo = product(QStringLiteral("S1"));
        KivoData *other = product(QStringLiteral("S2"));
        kivo->downloadPackage(package(kivo, "base"));
        kivo->downloadPackage(package(kivo, "media"));
        other->downloadPackage(package(other, "base"));
        QVERIFY(settle(kivo));
        QVERIFY(settle(other));
        QCOMPARE(kivo->status(), KivoData::CompletePackage);
        // Content of the signed-in user for this product, kept outside the product folder. It has
        // to go as well.
        StoreFixture::writeFile(Paths::data("user-1/S1/notes.txt"), "per-user");
        const auto otherFiles = StoreFixture::snapshot().keys().filter("kivos/S2/");
        QVERIFY(!otherFiles.isEmpty());
        // Set to differ from the listed version "2", so the check below proves that the removal
        // resets it.
        for (AdditionalInfo *p : kivo->additionalInfo())
            p->diskVersion = QStringLiteral("1");

        QSignalSpy removed(kivo, &KivoData::removed);
        kivo->remove();
        // The removal is announced twice. The first signal comes before remove() returns, with the
        // status, the saved row and the user's folder already dealt with. The second is awaited,
        // and after it the product folder must be gone.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(kivo->status(), KivoData::NoPackage);
        QCOMPARE(statusRow("S1"), QByteArray("0"));
        QVERIFY(!QFileInfo::exists(Paths::data("user-1/S1")));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 20000);
        QVERIFY(!QFileInfo::exists(Paths::kivo("S1")));
        for (AdditionalInfo *p : kivo->additionalInfo()) {
            QCOMPARE(p->diskVersion, p->version);
            QCOMPARE(p->previouslyModified, p->modified);
            QCOMPARE(p->downloadProgress, 0);
        }
        // The other product must keep all its files; the names are compared, not the content.
        QCOMPARE(StoreFixture::snapshot().keys().filter("kivos/S2/"), otherFiles);
        QCOMPARE(other->status(), KivoData::MainPackage);
        QCOMPARE(statusRow("S2"), QByteArray("1"));

        // A product that is not installed: both announcements all the same.
        QSignalSpy again(kivo, &KivoData::removed);
        kivo->remove();
        QTRY_COMPARE_WITH_TIMEOUT(again.count(), 2, 20000);
    }

    // Removal during a download and during an unpacking: the download ends, the unpacking records
    // nothing, and the folder is gone in the end.
    void removalWhileBusy_data()
    {
        QTest::addColumn<bool>("unpacking");
        QTest::newRow("downloading") << false;
        QTest::newRow("unpacking") << true;
    }

    void removalWhileBusy()
    {
        QFETCH(bool, unpacking);
        KivoData *kivo = product(QStringLiteral("S1"), {QStringLiteral("base")});
        QList<ZipEntry> entries;
        // 300 entries of 60000 bytes make about 18 MB. At the limit of 2000000 bytes per second
        // the download takes about 9 s, so the removal falls well inside it.
        for (int i = 0; i < 300; ++i)
            entries.append(ZipEntry::file("f/" + QByteArray::number(i), noise(60000, quint32(i)), false));
        const QUrl url = m_peer.putFile("big.zip", ZipWriter::make(entries));
        answerAddress("S1", "base", QJsonObject{{"url", url.toString()}});
        // Only the download case is slowed down; for the unpacking case the archive should arrive
        // quickly.
        if (!unpacking)
            QVERIFY(m_peer.addFault(QJsonObject{{"path", "/files/big.zip"}, {"action", "rate"}, {"bytesPerSecond", 2000000}}));
        QSignalSpy finished(kivo, &KivoData::downloadFinished);
        QSignalSpy removed(kivo, &KivoData::removed);
        // Removed the moment the unpacking starts, however short it is.
        bool removedWhileBusy = false;
        if (unpacking) {
            connect(kivo, &KivoData::extractingChanged, this, [&] {
                // The signal also comes when unpacking ends, so the state is checked. The flag is
                // set before remove() because the removal may change the state and bring the
                // signal back here.
                if (kivo->extracting() && !removedWhileBusy) {
                    removedWhileBusy = true;
                    kivo->remove();
                }
            });
        }
        kivo->downloadPackage(package(kivo, "base"));
        if (unpacking) {
            QTRY_VERIFY_WITH_TIMEOUT(removedWhileBusy, 20000);
        } else {
            // 1 is only the start mark, so a higher value means data has arrived.
            QTRY_VERIFY_WITH_TIMEOUT(package(kivo, "base")->downloadProgress > 1, 20000);
            kivo->remove();
        }
        QVERIFY(!kivo->downloading() && !kivo->extracting());
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 2, 20000);
        QVERIFY(settle(kivo));
        // Leaves time for a late end of the download or unpacking to be delivered, which would
        // show as a finish or a wrong status below.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(kivo->status(), KivoData::NoPackage);
        QCOMPARE(statusRow("S1"), QByteArray("0"));
        QVERIFY(!QFileInfo::exists(Paths::kivo("S1")));
    }

    // Destroying a product while it unpacks: no crash, and it does not wait for the whole archive.
    void destroyedWhileUnpacking()
    {
        KivoData *kivo = product(QStringLiteral("S1"), {QStringLiteral("base")});
        QList<ZipEntry> entries;
        // 400 entries of 100000 bytes make about 40 MB, named f/0 to f/399.
        for (int i = 0; i < 400; ++i)
            entries.append(ZipEntry::file("f/" + QByteArray::number(i), noise(100000, quint32(i))));
        const QUrl url = m_peer.putFile("big2.zip", ZipWriter::make(entries));
        answerAddress("S1", "base", QJsonObject{{"url", url.toString()}});
        // Becomes null when the product is destroyed, which is how the test sees it happen.
        QPointer<KivoData> gone = kivo;
        // The product deletes itself here, so cleanup() must no longer hold it.
        m_kivos.removeAll(kivo);
        connect(kivo, &KivoData::extractingChanged, kivo, [kivo] {
            // deleteLater, because the product is still in the middle of sending its own signal.
            // Deletion happens once control is back in the event loop.
            if (kivo->extracting())
                kivo->deleteLater();
        });
        kivo->downloadPackage(package(kivo, "base"));
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), 20000);
        QTest::qWait(0);
        // Either nothing was installed or all of it was: f/399 is the last entry, so a folder
        // without it would be a half-unpacked product.
        QVERIFY(!QFileInfo::exists(Paths::kivo("S1")) || QFileInfo::exists(Paths::kivo("S1") + "/f/399"));
    }
};

// Runs the tests with an event loop but without a GUI; the loop is what drives the network and the
// queued signals.
QTEST_GUILESS_MAIN(PackageDownloadTest)
#include "tst_packagedownload.moc"
