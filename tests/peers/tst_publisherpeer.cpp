// The publisher peer as later tests rely on it: tokens resolved at the identity server once each,
// the demo's products, archives that unpack (or fail) as described, and the faults it injects.

#include "oidcpeer.h"
#include "publisherpeer.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace {

// The id and the number tie the description to the requests: the description's entry and both its
// packages carry them, and the tests build download paths, queries and announced updates from the
// same two values.
const QString serviceId = QStringLiteral("b2d4f6a8-0001");
const QString productNumber = QStringLiteral("978-3-12-222222-2");

// Data for m_peer: one user, one catalogue item and two packages that share product number and id,
// so that only their kind tells them apart. The tests read the packages by position, base at 0 and
// media at 1, and expect the five files of the base archive; a change here has to be followed
// there.
QJsonObject description()
{
    // Each entry covers another case: default mode and method, a folder by its trailing slash, a
    // stored file with its own mode, a name that is not UTF-8, and a symbolic link whose text is
    // its target. The raw name goes through Base64 because a JSON string cannot hold the single
    // byte 0xdc. Its literal is split after \xdc, as the b of "bung" would otherwise be read as
    // another hex digit.
    QJsonArray files{
        QJsonObject{{"name", "app.html"}, {"text", "<p>Hallo</p>"}},
        QJsonObject{{"name", "bin/"}},
        QJsonObject{{"name", "bin/start.sh"}, {"text", "#!/bin/sh\n"}, {"mode", 0100755}, {"method", "store"}},
        QJsonObject{{"nameBase64", QString::fromLatin1(QByteArray("\xdc" "bung.txt").toBase64())}, {"text", "roh"}},
        QJsonObject{{"name", "link"}, {"text", "app.html"}, {"mode", 0120777}},
    };
    // The text is long enough to show that all 200 bytes still come out of an entry with a wrong
    // checksum. This package names no modified date, and testFilesAndUpdates() expects the peer's
    // default for it.
    QJsonArray damaged{QJsonObject{{"name", "kaputt.txt"}, {"text", QString(200, 'k')}, {"badCrc", true}}};
    return QJsonObject{
        {"users", QJsonArray{QJsonObject{{"sub", "u-1"}, {"tokens", QJsonArray{"tok-1"}},
                                         {"entries", QJsonArray{QJsonObject{{"dienst_id", serviceId}, {"produktnummer", productNumber}}}}}}},
        {"defaultUser", "u-1"},
        {"catalogue", QJsonArray{QJsonObject{{"produktnummer", productNumber}, {"titel", "Zwei"}, {"cover_url", "/covers/z.svg"}}}},
        {"covers", QJsonObject{{"z.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"}}},
        {"packages", QJsonArray{
            QJsonObject{{"produktnummer", productNumber}, {"id", serviceId}, {"kind", "base"}, {"modified", "2024-03-01T12:00:00Z"},
                        {"data", QJsonObject{{"aid", "1"}, {"entrypoint", "app.html"}, {"version", "1"}}}, {"files", files}},
            QJsonObject{{"produktnummer", productNumber}, {"id", serviceId}, {"kind", "media"}, {"files", damaged}}}},
    };
}

// The S256 form of PKCE: SHA-256 of the verifier in the URL alphabet of Base64. The 32 hash bytes
// give 43 characters once the padding is left off; with a trailing "=" the challenge would not
// match the one computed from the verifier.
QString pkceChallenge(const QByteArray &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// What fetch() keeps of a reply, copied out so that it outlives the reply. A status of 0 means
// that no response headers arrived.
struct Fetch
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Tells a missing Content-Length from one of 0, since fetch() sets length to 0 in both cases.
    bool hasLength = false;
    qint64 length = -1;
    int progressSteps = 0;
    QByteArray location;
};

} // namespace

class TestPublisherPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tokensResolvedOnceAtTheIdentityServer();
    void serviceDataAndArchives();
    void faults_data();
    void faults();
    // Has to stay behind serviceDataAndArchives(): Qt Test runs the slots in the order of their
    // declaration, and the update announced here replaces the base package's date that the other
    // test expects from the shared m_peer.
    void testFilesAndUpdates();

private:
    Fetch fetch(const QUrl &url, const QByteArray &token = QByteArray(), int transferTimeoutMs = 0);

    QNetworkAccessManager m_network;
    PublisherPeer m_peer;
};

void TestPublisherPeer::initTestCase()
{
    // Requests go straight to the peer whatever proxy the machine has set; a proxy would answer
    // dropped or stalled connections in its own way.
    m_network.setProxy(QNetworkProxy::NoProxy);
    QString error;
    QVERIFY2(m_peer.start(description(), &error), qPrintable(error));
}

// Sends one GET and blocks in a local event loop until the reply ends, at most 20 seconds before
// it is aborted. Failures are not asserted here but returned in the result, because faults()
// expects some of them. An empty token sends no Authorization header.
Fetch TestPublisherPeer::fetch(const QUrl &url, const QByteArray &token, int transferTimeoutMs)
{
    QNetworkRequest request(url);
    // A followed redirect would hide the 302 and its Location, which the redirect row checks.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    // This limit counts time without any data, not the whole transfer: a slow but steady answer
    // passes, while a hanging or stalled one is aborted. With 0 only the 20 seconds below apply.
    if (transferTimeoutMs)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    Fetch result;
    // The comparison adds 1 or 0, so only signals that report received bytes count as steps.
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 received) { result.progressSteps += received > 0; });
    // Read as it arrives: an aborted reply drops what it buffered.
    connect(reply, &QNetworkReply::readyRead, this, [&] { result.body += reply->readAll(); });
    // No event loop has run since get(), so finished() cannot have been emitted before the spy
    // listens.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        reply->abort();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Picks up what no readyRead handler has taken yet; after complete reads this appends nothing.
    result.body += reply->readAll();
    result.error = reply->error();
    result.hasLength = reply->hasRawHeader("Content-Length");
    result.length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    result.location = reply->rawHeader("Location");
    reply->deleteLater();
    return result;
}

// With a real sign-in at the identity-server peer, the demo account's token reaches the demo's
// products; each token is looked up once, an unknown one is refused.
void TestPublisherPeer::tokensResolvedOnceAtTheIdentityServer()
{
    OidcPeer oidc;
    QString error;
    QVERIFY2(oidc.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error), qPrintable(error));
    PublisherPeer demo;
    // The empty description leaves this peer with its demo data, and the last argument names the
    // address at which it looks up tokens.
    QVERIFY2(demo.start(QJsonObject(), &error, oidc.baseUrl().resolved(QUrl(oidc.realmPath("userinfo")))),
             qPrintable(error));

    // PKCE allows verifiers of 43 to 128 characters. One made of letters only can also go into the
    // form below without encoding.
    const QByteArray verifier = QByteArray(64, 'v');
    // The test opens no listener at this address; it takes the code from the address that signIn()
    // returns.
    const QString redirect = QStringLiteral("http://127.0.0.1:1/brisa");
    QUrl authorize = oidc.baseUrl().resolved(QUrl(oidc.realmPath("auth")));
    QUrlQuery query;
    query.addQueryItem("response_type", "code");
    query.addQueryItem("client_id", "corvapp");
    query.addQueryItem("redirect_uri", redirect);
    query.addQueryItem("scope", "openid");
    query.addQueryItem("state", "s");
    query.addQueryItem("code_challenge", pkceChallenge(verifier));
    query.addQueryItem("code_challenge_method", "S256");
    authorize.setQuery(query);
    const QUrl back = oidc.signIn(authorize, &error);
    QVERIFY2(back.isValid(), qPrintable(error));
    const QString code = QUrlQuery(back).queryItemValue("code");
    QVERIFY(!code.isEmpty());
    const QByteArray form = "grant_type=authorization_code&client_id=corvapp&code=" + QUrl::toPercentEncoding(code)
        + "&redirect_uri=" + QUrl::toPercentEncoding(redirect) + "&code_verifier=" + verifier;
    const OidcPeer::Response tokens = oidc.send("POST", oidc.baseUrl().resolved(QUrl(oidc.realmPath("token"))), form,
                                                "application/x-www-form-urlencoded");
    QCOMPARE(tokens.status, 200);
    const QByteArray access = QJsonDocument::fromJson(tokens.body).object().value("access_token").toString().toUtf8();
    QVERIFY(!access.isEmpty());

    QUrl list = demo.url(PublisherPeer::licensePath());
    list.setQuery("size=1000");
    // Two requests at once with the new token, then one more.
    QNetworkRequest concurrent(list);
    concurrent.setRawHeader("Authorization", "Bearer " + access);
    QNetworkReply *first = m_network.get(concurrent);
    // Sent before any event loop runs, so the first request has no answer yet. A peer that
    // remembered only finished lookups would ask the identity server twice here.
    QNetworkReply *second = m_network.get(concurrent);
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 20000);
    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete first;
    delete second;
    {
        const Fetch answer = fetch(list, access);
        QCOMPARE(answer.status, 200);
        const QJsonArray items = QJsonDocument::fromJson(answer.body).object().value("items").toArray();
        // The plain list has five entries, and the demo product is not one of them; the query with
        // its number further down still gets its service data.
        QCOMPARE(items.size(), 5);
        for (const QJsonValue &item : items)
            QVERIFY(item.toObject().value("produktnummer").toString() != PublisherPeer::demoProductNumber());
    }
    // Three requests have used the token by now. The count is taken before the forged token is
    // sent, which may need a lookup of its own.
    QCOMPARE(demo.userinfoLookups(), 1);
    // Entry 1 is one of the concurrent pair, since the third request was sent after both had
    // finished: the request that shared a lookup is logged with its user too.
    QCOMPARE(demo.log(PublisherPeer::licensePath()).at(1).toObject().value("user").toString(), OidcPeer::demoSubject());
    QCOMPARE(fetch(list, "forged").status, 401);
    QCOMPARE(fetch(list).status, 401); // the demo has no user for requests without a token

    // The demo entry's product has catalogue data, a cover and two packages.
    const OidcPeer::Response catalogue = oidc.send(
        "POST", demo.url(PublisherPeer::cataloguePath()),
        QJsonDocument(QJsonObject{{"produktnummerList", QJsonArray{PublisherPeer::demoProductNumber()}}}).toJson(),
        "application/json");
    const QJsonObject item = QJsonDocument::fromJson(catalogue.body).object().value("items").toArray().at(0).toObject();
    // fetch() resolves nothing, so the catalogue has to give the cover as an absolute address.
    const QUrl cover(item.value("additionalInfos").toObject().value("cover_url").toString());
    QCOMPARE(fetch(cover).status, 200);
    QUrl service = list;
    // With a product number the same path answers with the service data of that product instead of
    // the list.
    service.setQuery("size=1000&produktnummer=" + PublisherPeer::demoProductNumber());
    const QJsonObject data = QJsonDocument::fromJson(fetch(service, access).body).object();
    QCOMPARE(data.value("id").toString(), PublisherPeer::demoServiceId());
    QCOMPARE(data.value("application_list").toArray().size(), 2);
}

// Service data lists the packages with their archive sizes; the archives unpack with their raw
// names and Unix modes, and a damaged entry fails its check.
void TestPublisherPeer::serviceDataAndArchives()
{
    QUrl service = m_peer.url(PublisherPeer::licensePath());
    service.setQuery("size=1000&produktnummer=" + productNumber);
    const Fetch answer = fetch(service); // the description's user for requests without a token
    QCOMPARE(answer.status, 200);
    const QJsonArray packages = QJsonDocument::fromJson(answer.body).object().value("application_list").toArray();
    QCOMPARE(packages.size(), 2);
    const QJsonObject base = packages.at(0).toObject();
    QCOMPARE(base.value("kind").toString(), QStringLiteral("base"));
    QCOMPARE(base.value("modified").toString(), QStringLiteral("2024-03-01T12:00:00Z"));
    QCOMPARE(base.value("data").toObject().value("entrypoint").toString(), QStringLiteral("app.html"));

    const Fetch address = fetch(m_peer.url(PublisherPeer::downloadPath(serviceId, "base")), "tok-1");
    QCOMPARE(address.status, 200);
    // The download path answers with JSON that holds the archive's address, and the archive itself
    // is fetched without a token.
    const QUrl archiveUrl(QJsonDocument::fromJson(address.body).object().value("url").toString());
    const Fetch archive = fetch(archiveUrl);
    QCOMPARE(archive.status, 200);
    QVERIFY(archive.hasLength);
    // The size is a string in the JSON; a number would turn into an empty string here and fail the
    // comparison.
    QCOMPARE(QString::number(archive.body.size()), base.value("size").toString());
    QCOMPARE(fetch(m_peer.url(PublisherPeer::downloadPath(serviceId, "nothing")), "tok-1").status, 404);

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(archive.body);
    // Closing writes the buffered bytes out before QuaZip opens the file by name. The object has
    // to stay in scope, as its destructor removes the file.
    file.close();
    QuaZip zip(file.fileName());
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QMap<QByteArray, QPair<quint32, quint16>> entries; // raw name -> mode, method
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The checksum is compared on close, and only when the entry was read to its end.
        entry.readAll();
        entry.close();
        QCOMPARE(entry.getZipError(), UNZ_OK);
        // The upper 16 bits of the external attributes hold the Unix mode: 0100755 is 0x81ED and
        // is stored as 0x81ED0000.
        entries.insert(zip.getCurrentFileName().toLatin1(), {info.externalAttr >> 16, info.method});
    }
    QCOMPARE(entries.size(), 5);
    // Method 0 is stored and 8 is deflated. The entries without a mode show the defaults: 0100644
    // for a file, 040755 for a folder.
    QCOMPARE(entries.value("bin/start.sh"), qMakePair(quint32(0100755), quint16(0)));
    QCOMPARE(entries.value("app.html"), qMakePair(quint32(0100644), quint16(8)));
    QCOMPARE(entries.value("link").first, quint32(0120777));
    QCOMPARE(entries.value("bin/").first, quint32(040755));
    zip.close();

    // The media archive's one entry fails its CRC check.
    QUrl media = archiveUrl;
    // Both archives of the service lie in one folder, so the address differs only in the kind.
    media.setPath(media.path().replace(QStringLiteral("/base.zip"), QStringLiteral("/media.zip")));
    QTemporaryFile damaged;
    QVERIFY(damaged.open());
    damaged.write(fetch(media).body);
    damaged.close();
    QuaZipFile entry(damaged.fileName(), QStringLiteral("kaputt.txt"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The damage does not shorten the data: all 200 bytes are read, and only the close reports the
    // error.
    QCOMPARE(entry.readAll().size(), 200);
    entry.close();
    QCOMPARE(entry.getZipError(), UNZ_CRCERROR);
}

// Each row gives a fault and what fetch() sees of it. Status 0 stands for an answer without
// headers, and transportError for one that was cut off, not for an HTTP error status.
void TestPublisherPeer::faults_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("bodySize"); // -1: the whole archive
    QTest::addColumn<bool>("transportError");
    QTest::addColumn<bool>("hasLength");

    QTest::newRow("status and body") << QJsonObject{{"action", "status"}, {"status", 404}, {"body", "weg"}} << 404 << 3
                                     << false << true;
    QTest::newRow("200 with a page") << QJsonObject{{"action", "status"}, {"status", 200}, {"body", "<html></html>"},
                                                    {"contentType", "text/html"}}
                                     << 200 << 13 << false << true;
    // The 200 ms stay well below the 2000 ms that faults() allows without data, so the answer is
    // complete.
    QTest::newRow("delay") << QJsonObject{{"action", "delay"}, {"ms", 200}} << 200 << -1 << false << true;
    QTest::newRow("hang before headers") << QJsonObject{{"action", "hang"}} << 0 << 0 << true << false;
    QTest::newRow("dropped connection") << QJsonObject{{"action", "drop"}} << 0 << 0 << true << false;
    // Ten bytes arrive under the Content-Length of the whole archive. A stall is ended by the
    // client's timeout, a close by the peer.
    QTest::newRow("part, then stall") << QJsonObject{{"action", "partial"}, {"bytes", 10}, {"then", "stall"}} << 200 << 10
                                      << true << true;
    QTest::newRow("part, then close") << QJsonObject{{"action", "partial"}, {"bytes", 10}, {"then", "close"}} << 200 << 10
                                      << true << true;
    QTest::newRow("no length") << QJsonObject{{"action", "nolength"}} << 200 << -1 << false << false;
    // At 1000 bytes a second the archive arrives in several pieces, which the progress steps show.
    QTest::newRow("slow rate") << QJsonObject{{"action", "rate"}, {"bytesPerSecond", 1000}} << 200 << -1 << false << true;
    QTest::newRow("redirect") << QJsonObject{{"action", "redirect"}, {"location", "/files/elsewhere.zip"}} << 302 << 0
                              << false << true;
}

// Each fault applies to its path as often as its count says, then the path answers normally.
void TestPublisherPeer::faults()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(int, bodySize);
    QFETCH(bool, transportError);
    QFETCH(bool, hasLength);

    const QString path = QStringLiteral("/files/%1/base.zip").arg(serviceId);
    // The undisturbed archive is the measure for the faulty and the following answer. Its own
    // request is cleared from the log, which may start only with the fault.
    const QByteArray whole = fetch(m_peer.url(path)).body;
    // With more than 100 bytes, the ten of the partial rows are surely a cut.
    QVERIFY(whole.size() > 100);
    m_peer.clearLog();
    fault.insert("path", path);
    // The network layer sends a GET again on a dropped connection: that fault holds until cleared.
    const bool once = fault.value("action") != "drop";
    if (once)
        fault.insert("count", 1);
    QVERIFY(m_peer.addFault(fault));

    // A fresh connection: Qt sends a request again when a reused connection closes early.
    m_network.clearConnectionCache();
    const Fetch faulty = fetch(m_peer.url(path), QByteArray(), 2000);
    QCOMPARE(faulty.status, status);
    QCOMPARE(faulty.body.size(), bodySize < 0 ? whole.size() : bodySize);
    // Qt 5.15 may report a connection closed before Content-Length as success: a body shorter than
    // its announced length counts as cut off too.
    const bool cut = (faulty.error != QNetworkReply::NoError && faulty.error < QNetworkReply::ContentAccessDenied)
        || (faulty.hasLength && faulty.body.size() < faulty.length);
    // Qt numbers connection and proxy errors below ContentAccessDenied, 201. The 404 row ends with
    // ContentNotFoundError, 203, and so does not count as cut.
    QCOMPARE(cut, transportError);
    // Without headers there is no length to compare.
    if (status != 0)
        QCOMPARE(faulty.hasLength, hasLength);
    if (fault.value("action") == "rate")
        QVERIFY2(faulty.progressSteps > 2, qPrintable(QString::number(faulty.progressSteps)));
    if (fault.value("action") == "redirect")
        QCOMPARE(faulty.location, QByteArray("/files/elsewhere.zip"));

    if (!once)
        m_peer.clearFaults();
    const Fetch next = fetch(m_peer.url(path));
    QCOMPARE(next.status, 200);
    QCOMPARE(next.body, whole);
    // The fault answered once; Qt may send a GET again when the peer closed a connection early,
    // so the clean answers are counted as at least one.
    const QJsonArray log = m_peer.log(path);
    int faulted = 0;
    for (const QJsonValue &entry : log)
        faulted += entry.toObject().contains("fault");
    if (once)
        QCOMPARE(faulted, 1);
    QVERIFY(log.size() > faulted);
    // First entry faulty, last one clean: the fault came before the normal answers and did not
    // return.
    QCOMPARE(log.first().toObject().value("fault").toString(), fault.value("action").toString());
    QVERIFY(!log.last().toObject().contains("fault"));
}

// A test's own archive is served as given; an announced update changes the service data.
void TestPublisherPeer::testFilesAndUpdates()
{
    const QByteArray own("PK\x05\x06", 4);
    // The signature and 18 zero bytes make 22 bytes, the end record of a ZIP archive without
    // entries.
    const QUrl url = m_peer.putFile(QStringLiteral("own/eigen.zip"), own + QByteArray(18, '\0'));
    QVERIFY(url.isValid());
    QCOMPARE(fetch(url).body.size(), 22);

    QVERIFY(m_peer.announceUpdate(serviceId, "base", "2", "2025-02-02T10:00:00Z"));
    QUrl service = m_peer.url(PublisherPeer::licensePath());
    service.setQuery("produktnummer=" + productNumber);
    const QJsonArray packages =
        QJsonDocument::fromJson(fetch(service, "tok-1").body).object().value("application_list").toArray();
    QCOMPARE(packages.at(0).toObject().value("modified").toString(), QStringLiteral("2025-02-02T10:00:00Z"));
    QCOMPARE(packages.at(0).toObject().value("data").toObject().value("version").toString(), QStringLiteral("2"));
    // The update names the base kind, so the media package keeps its date.
    QCOMPARE(packages.at(1).toObject().value("modified").toString(), QStringLiteral("2024-01-01T00:00:00Z"));
    QVERIFY(!m_peer.announceUpdate(QStringLiteral("unknown")));
}

// A QCoreApplication is enough for the network, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPublisherPeer)
#include "tst_publisherpeer.moc"
