// Real downloads through the download and remove dialogs against the publisher peer: progress
// rising in the dialog, closing and reopening during a download, an update, a failing archive and
// its retry, removal during a download.

#include "dialogwindow.h"
#include "deploymentsettings.h"
#include "kivodata.h"
#include "kivodownloadmanager.h"
#include "paths.h"
#include "publisherpeer.h"
#include "secureio.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QtTest>

using ZelkoApp::Kivo;
using ZelkoApp::KivoData;

namespace {

// Installs, updates and removes packages fetched over HTTP from a PublisherPeer, then compares the
// QML dialogs, the product's state, the disk and the peer's request log. main() starts the peer,
// publishes it through s_peer and points the deployment at it before the test object exists. Tests
// build products with product(), shape the transfer with peer faults and poll with QTRY macros,
// whose event processing lets the download advance. Files and status rows outlive a product
// object, so cleanup() has to empty the disk before the next test reuses the same id.
PublisherPeer *s_peer = nullptr;
const QString kIdToken = QStringLiteral("id-token-1");

// The fixed seed yields the same bytes in each run, and random bytes hardly compress, so a zip of
// them stays about as large as its content.
QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        out[i] = char(generator.generate() & 0xff);
    return out;
}

QJsonObject peerFile(const QString &name, const QByteArray &data)
{
    // JSON strings cannot carry arbitrary bytes, hence base64; its output is plain ASCII, so
    // fromLatin1 loses nothing.
    return QJsonObject{{"name", name}, {"base64", QString::fromLatin1(data.toBase64())}};
}

QJsonObject peerPackage(const QString &id, const QString &kind, const QJsonArray &files)
{
    return QJsonObject{{"produktnummer", "P-" + id}, {"id", id}, {"kind", kind}, {"files", files}};
}

// Two products of two packages each; the media packages are large enough to be caught running.
QJsonObject description()
{
    const QJsonArray base{peerFile("index.html", "<h1>Basis</h1>"), peerFile("js/app.js", "start();")};
    const QJsonArray media{peerFile("media/film.bin", noise(600000, 1))};
    return QJsonObject{
        {"defaultUser", "user-1"},
        {"users", QJsonArray{QJsonObject{{"sub", "user-1"}, {"entries", QJsonArray{}}}}},
        {"packages", QJsonArray{peerPackage("S1", "base", base), peerPackage("S1", "media", media),
                                peerPackage("S2", "base", base), peerPackage("S2", "media", media)}},
    };
}

QJsonObject serviceJson(const QString &id, const QString &modified)
{
    QJsonArray list;
    // Order matters: base becomes row 0 with aid "1" and media row 1 with aid "2". The tests
    // address the media package as packageCheck1, packageRow1 and additionalInfos()->at(1).
    int aid = 1;
    for (const char *kind : {"base", "media"}) {
        // The announced sizes are nominal and unrelated to the real archives. Ten bytes unpacked
        // also keeps the disk-space warning away, which would open the same error popup that
        // updateFailureAndRetry() waits for.
        list.append(QJsonObject{
            {"kind", kind}, {"type", "archive"}, {"size", "1000"}, {"modified", modified},
            {"data", QJsonObject{{"aid", QString::number(aid++)}, {"title", kind}, {"entrypoint", "index.html"},
                                 {"size_uncompressed", "10"}}}});
    }
    return QJsonObject{{"id", id}, {"application_list", list}};
}

// A release after the installed one, which is stamped with the time of its download.
QString newRelease()
{
    return QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
}

// Reads the stored file, so a check covers what was persisted and not just the product in memory.
// A missing row gives "none", which differs from "0", the row of a product that was removed.
QByteArray statusRow(const QString &id)
{
    const QJsonArray rows = ZelkoApp::SecureIO::readFromDisk(Paths::data(QStringLiteral("downloadStatus.dat")), false)
                                .value(QStringLiteral("data")).toArray();
    for (const QJsonValue &row : rows) {
        if (row.toObject().value("dienstId").toString() == id)
            return QByteArray::number(row.toObject().value("downloadStatus").toInt());
    }
    return "none";
}

// Returns full paths, searched recursively and in no fixed order; a folder that does not exist
// gives an empty list. Callers rely only on whether it is empty.
QStringList archivesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next());
    return names;
}

} // namespace

class TstDialogDownloads : public DialogWindow
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    // Products of the running test. product() adds each one, and cleanup() brings them to rest and
    // off the disk before deleting them; a product created another way would miss that.
    QList<Kivo *> m_kivos;

    Kivo *product(const QString &id)
    {
        auto *data = new KivoData(this);
        data->setLicenseInfo(QJsonObject{{"dienst_id", id}, {"produktnummer", "P-" + id}});
        data->setProductInfo(QJsonObject{{"titel", "Produkt " + id}});
        data->setServiceInfo(serviceJson(id, QStringLiteral("2026-01-10T08:00:00Z")));
        // Called after each setServiceInfo() in this class, so that the update flag reflects the
        // record just set.
        data->checkUpdateAvailable();
        data->setNetwork(s_peer->baseUrl(), &m_network);
        data->setDownloadInfo(QStringLiteral("user-1"), kIdToken);
        auto *kivo = new Kivo(data, this);
        m_kivos.append(kivo);
        return kivo;
    }

    // A slow archive: progress shows in steps and the download can be caught running.
    static void slow(const QString &id, const QString &kind)
    {
        // The media archive holds about 600000 bytes, so at 150000 bytes per second it takes
        // roughly four seconds: long enough to observe, well inside the 20 and 30 second waits. A
        // failing QVERIFY here leaves only this helper; the calling test runs on, marked as
        // failed.
        QVERIFY(s_peer->addFault(QJsonObject{{"path", "/files/" + id + "/" + kind + ".zip"}, {"action", "rate"},
                                             {"bytesPerSecond", 150000}}));
    }

    // Both flags count, because a package whose transfer has ended may still be unpacking and
    // writing files.
    static bool idle(Kivo *kivo) { return !kivo->downloading() && !kivo->extracting(); }

    // Counts requests since the last clearLog(), including those answered with a fault.
    int archiveRequests(const QString &id, const QString &kind) const
    {
        return s_peer->log("/files/" + id + "/" + kind + ".zip").size();
    }

    // Both packages of a product through the dialog, as a user does it.
    void installThroughDialog(Kivo *kivo)
    {
        openDownload(kivo);
        // One click selects both packages: with nothing installed, the main package's box is
        // already checked and locked.
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        // Neither half is enough alone: idle() is also true before the transfer has begun, and the
        // status says nothing about work still running.
        QTRY_VERIFY_WITH_TIMEOUT(kivo->status() == Kivo::CompletePackage && idle(kivo), 30000);
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!downloadOpen());
    }

private slots:
    void initTestCase()
    {
        // Keeps a configured proxy out of the way of requests to the peer that this program starts
        // itself.
        m_network.setProxy(QNetworkProxy::NoProxy);
        showWindow();
    }

    void init()
    {
        // The tests use the button names of the wide layout; a narrow window shows
        // narrowLeftButton and narrowRightButton instead.
        setWidth(1280);
        qmlProblems().clear();
        s_peer->clearLog();
        // A fault without a count, such as the one from slow(), would otherwise carry over into
        // the next test.
        s_peer->clearFaults();
        QVERIFY(s_peer->setDescription(description()));
    }

    void cleanup()
    {
        closeAll();
        for (Kivo *kivo : qAsConst(m_kivos)) {
            // The transfer is stopped before the product is removed, the same order the remove
            // dialog uses. remove() also runs for a product the test has already removed, so it
            // must cope with that.
            if (kivo->data() && !idle(kivo))
                kivo->abortDownload();
            if (kivo->data())
                kivo->remove();
            // Waiting runs the event loop, so the aborted work can wind down while its objects
            // still exist; deletion comes only after that.
            QTRY_VERIFY_WITH_TIMEOUT(!kivo->data() || idle(kivo), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Paths::kivo(kivo->dienstId())), 20000);
        }
        qDeleteAll(m_kivos);
        m_kivos.clear();
        // Checked last so that script errors raised while closing dialogs and removing products
        // fail the test too.
        QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
    }

    // The progress rises in the dialog; closing it stops nothing; reopened it shows the live rows;
    // at the end "ÖFFNEN" in green and the files in place.
    void downloadWithProgress()
    {
        Kivo *kivo = product(QStringLiteral("S1"));
        slow(QStringLiteral("S1"), QStringLiteral("media"));
        openDownload(kivo);
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        QTRY_VERIFY_WITH_TIMEOUT(kivo->downloading(), 10000);
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "text").toString(),
                 QStringLiteral("gesamten Downloadvorgang abbrechen"));
        QVERIFY(!dialogValue(QStringLiteral("rightButton"), "enabled").toBool());

        // Progress of the media package in steps, seen in the dialog.
        QList<int> seen;
        // The lambda runs at each poll and collects distinct values from 1 to 99: readings of 0,
        // 12, 12, 30 leave 12 and 30 and end the wait. A bar jumping from 0 to 100 would time out.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const int value = dialogValue(QStringLiteral("packageRow1"), "progress").toInt();
                                     if (value > 0 && value < 100 && !seen.contains(value))
                                         seen << value;
                                     return seen.size() >= 2;
                                 }()), 20000);
        saveScreenshot(QStringLiteral("real-download-wide"));

        // Closed by its own button: the download goes on.
        clickDialog(QStringLiteral("downloadClose"));
        QTRY_VERIFY(!downloadOpen());
        const int before = kivo->additionalInfos()->at(1)->downloadProgress();
        QTRY_VERIFY_WITH_TIMEOUT(kivo->additionalInfos()->at(1)->downloadProgress() > before, 20000);
        // Still downloading, so the rise just seen came from a live transfer and not from its
        // completion.
        QVERIFY(kivo->downloading());
        QMetaObject::invokeMethod(find("kivoDownload"), "open");
        QTRY_VERIFY(find("kivoDownload")->property("opened").toBool());
        QVERIFY(dialogValue(QStringLiteral("packageCheck1"), "checked").toBool());
        // The archive may finish between reopening and this check, so transferring, unpacking and
        // done are all accepted.
        QVERIFY(dialogValue(QStringLiteral("packageBusy1"), "running").toBool()
                || kivo->additionalInfos()->at(1)->extracting() || idle(kivo));

        QTRY_VERIFY_WITH_TIMEOUT(kivo->status() == Kivo::CompletePackage && idle(kivo), 30000);
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "text").toString(), QStringLiteral("ÖFFNEN"));
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "colour").value<QColor>().name(), QStringLiteral("#4caf50"));
        QVERIFY(!dialogValue(QStringLiteral("rightButton"), "enabled").toBool());
        QCOMPARE(statusRow("S1"), QByteArray("2"));
        QVERIFY(QFileInfo::exists(Paths::kivo("S1") + "/index.html"));
        QVERIFY(QFileInfo::exists(Paths::kivo("S1") + "/media/film.bin"));
        QVERIFY(archivesIn(Paths::cache()).isEmpty());
        // One request per archive shows that closing and reopening the dialog started no second
        // download.
        QCOMPARE(archiveRequests("S1", "base"), 1);
        QCOMPARE(archiveRequests("S1", "media"), 1);
    }

    // "Jetzt Updaten" fetches both packages again; a failing archive shows the downloader's
    // error, the dialog returns to its idle buttons, and a retry succeeds.
    void updateFailureAndRetry()
    {
        Kivo *kivo = product(QStringLiteral("S1"));
        installThroughDialog(kivo);
        kivo->data()->setServiceInfo(serviceJson(QStringLiteral("S1"), newRelease()));
        kivo->data()->checkUpdateAvailable();
        QVERIFY(kivo->updateAvailable());
        // Drops the requests of the installation, so the counts below cover the update alone.
        s_peer->clearLog();
        // With a count of 1 the fault is used up by the first request, and the retry receives the
        // real archive.
        QVERIFY(s_peer->addFault(QJsonObject{{"path", "/files/S1/media.zip"}, {"action", "status"}, {"status", 404},
                                             {"count", 1}}));

        openDownload(kivo);
        QCOMPARE(dialogValue(QStringLiteral("rightButton"), "text").toString(), QStringLiteral("Update Starten"));
        clickDialog(QStringLiteral("rightButton"));
        QTRY_VERIFY(dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        clickDialog(QStringLiteral("messageFirstButton"));
        QTRY_VERIFY_WITH_TIMEOUT(errorShown(), 20000);
        QCOMPARE(find("errorPopup")->property("errorCode").toString(), QStringLiteral("KDM/D: 404"));
        // The error can appear while the other package is still busy; the request counts are read
        // only once both have settled.
        QTRY_VERIFY_WITH_TIMEOUT(idle(kivo), 20000);
        QCOMPARE(archiveRequests("S1", "base"), 1);
        QCOMPARE(archiveRequests("S1", "media"), 1);
        closeError();
        QVERIFY(downloadOpen());
        // Idle buttons: the product still opens, the update can be started again.
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "text").toString(), QStringLiteral("ÖFFNEN"));
        QVERIFY(dialogValue(QStringLiteral("leftButton"), "enabled").toBool());
        QVERIFY(dialogValue(QStringLiteral("rightButton"), "enabled").toBool());
        QCOMPARE(dialogValue(QStringLiteral("rightButton"), "text").toString(), QStringLiteral("Update Starten"));

        clickDialog(QStringLiteral("rightButton"));
        QTRY_VERIFY(dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        clickDialog(QStringLiteral("messageFirstButton"));
        // The wait hinges on the update flag: the product was CompletePackage all along, and
        // idle() is still true just after the click.
        QTRY_VERIFY_WITH_TIMEOUT(!kivo->updateAvailable() && idle(kivo), 30000);
        QVERIFY(!errorShown());
        QCOMPARE(kivo->status(), Kivo::CompletePackage);
        // The failed request and the retry.
        QCOMPARE(archiveRequests("S1", "media"), 2);
        QCOMPARE(dialogValue(QStringLiteral("rightButton"), "text").toString(), QStringLiteral("Download starten"));
        QVERIFY(!dialogValue(QStringLiteral("rightButton"), "enabled").toBool());
    }

    // "Zurück" and the backdrop remove nothing; "Jetzt löschen" during a download leaves no
    // transfer, nothing of the product on disk, its status row at nothing installed, and the
    // other installed product as it was.
    void removeDuringDownload()
    {
        Kivo *other = product(QStringLiteral("S2"));
        installThroughDialog(other);
        Kivo *kivo = product(QStringLiteral("S1"));
        installThroughDialog(kivo);

        openRemove(kivo);
        clickDialog(QStringLiteral("removeBack"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QVERIFY(QFileInfo::exists(Paths::kivo("S1") + "/index.html"));
        QCOMPARE(kivo->status(), Kivo::CompletePackage);

        // A new release, caught downloading.
        kivo->data()->setServiceInfo(serviceJson(QStringLiteral("S1"), newRelease()));
        kivo->data()->checkUpdateAvailable();
        // Set only after the installation, so that just the update is slowed.
        slow(QStringLiteral("S1"), QStringLiteral("media"));
        // Started directly, without the dialog's question, which updateFailureAndRetry() goes
        // through.
        kivo->updatePackages();
        QTRY_VERIFY_WITH_TIMEOUT(kivo->additionalInfos()->at(1)->downloadProgress() > 1, 20000);
        QVERIFY(kivo->downloading());

        openRemove(kivo);
        clickDialog(QStringLiteral("removeNow"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        // The dialog closes before the abort and the deletion have finished, so both are polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(idle(kivo), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Paths::kivo("S1")), 20000);
        QCOMPARE(kivo->status(), Kivo::NoPackage);
        // The row stays in the file with 0; had it been dropped, statusRow() would return "none".
        QCOMPARE(statusRow("S1"), QByteArray("0"));
        // The aborted download's partial archive goes with the product.
        QVERIFY2(archivesIn(Paths::cache()).isEmpty(), qPrintable(archivesIn(Paths::cache()).join(", ")));
        // No transfer goes on.
        QVERIFY(!kivo->downloading());
        // A product without a download manager counts as having no work.
        QVERIFY(!kivo->data()->downloadManager() || !kivo->data()->downloadManager()->hasWork());

        QCOMPARE(other->status(), Kivo::CompletePackage);
        QCOMPARE(statusRow("S2"), QByteArray("2"));
        QVERIFY(QFileInfo::exists(Paths::kivo("S2") + "/index.html"));
        QVERIFY(QFileInfo::exists(Paths::kivo("S2") + "/media/film.bin"));
    }
};

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZelkoApp::appInit();
    recordQmlProblems();
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    // The peer stands before the configuration is built, which takes it as the main web server.
    PublisherPeer peer;
    QString error;
    if (!peer.start(description(), &error))
        qFatal("publisher peer: %s", qPrintable(error));
    s_peer = &peer;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = peer.baseUrl();
    // Must come before registerTypes() and the test object, so that whatever they read is the
    // peer's address.
    DeploymentSettings::setCurrent(deployment);
    ZelkoApp::registerTypes();
    // Declared after the peer and therefore destroyed before it, so s_peer stays valid for the
    // whole life of the test.
    TstDialogDownloads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogdownloads.moc"
