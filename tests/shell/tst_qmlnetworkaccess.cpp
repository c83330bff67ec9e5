// QML's network access managers: request defaults, the disk cache and the offline fallback that
// serves stored answers while network access is off.

#include "networkaccessmanagerfactory.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtTest>

using Tamo::MobileComponents::CachedNetworkReply;
using Tamo::MobileComponents::NetworkAccessManagerFactory;
using Tamo::MobileComponents::PipeliningNetworkAccessManager;

namespace {

// Shared by collect() and the tests, because a Qt message handler is a plain function and cannot
// carry state. init() empties it before each test.
QStringList s_warnings;

// While installed it replaces Qt's default output: warnings are kept for the test to search, and
// messages of other types are dropped. Passing nullptr to qInstallMessageHandler() brings the
// default back.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        s_warnings.append(message);
}

// Encodes a 4 by 3 image of one colour. A test can decode the served bytes and compare size and
// pixel, which shows that the body arrived whole.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#066089")));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts a body into the cache without any network traffic. The expiry of 30 days ahead keeps the
// entry fresh, so a refusal to serve it cannot be put down to its age. prepare() gives no device
// unless saving to disk is set.
void store(QAbstractNetworkCache *cache, const QUrl &url, const QByteArray &body)
{
    QNetworkCacheMetaData data;
    data.setUrl(url);
    data.setSaveToDisk(true);
    data.setRawHeaders({{"Content-Type", "image/png"}});
    data.setLastModified(QDateTime::currentDateTimeUtc().addDays(-1));
    data.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    QIODevice *device = cache->prepare(data);
    QVERIFY(device);
    device->write(body);
    cache->insert(device);
}

// Waits for finished() and returns whether it came.
bool waitFinished(QNetworkReply *reply)
{
    // A reply that is already finished does not emit again, so waiting for the signal would run
    // into the 5 second limit and report a failure.
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(5000);
}

} // namespace

class TstQmlNetworkAccess : public QObject
{
    Q_OBJECT

    NetworkAccessManagerFactory m_factory;
    // Loopback, on a port where nothing listens: whatever is not served from the cache fails at once.
    const QUrl m_image{QStringLiteral("http://127.0.0.1:1/covers/42.png")};

private slots:
    // Runs before each test function and each data row. The managers share one folder on disk, so
    // a body stored by an earlier row would otherwise still be there and could be served in "never
    // stored".
    void init()
    {
        QDir(NetworkAccessManagerFactory::cacheDirectory()).removeRecursively();
        s_warnings.clear();
    }

    // A factory made without arguments gives its cache 314572800 bytes, and an argument replaces
    // that limit. Both managers use a disk cache, which the casts rely on.
    void managerCache()
    {
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        QVERIFY(qobject_cast<PipeliningNetworkAccessManager *>(manager.data()));
        auto cache = qobject_cast<QNetworkDiskCache *>(manager->cache());
        QVERIFY(cache);
        QCOMPARE(cache->maximumCacheSize(), qint64(314572800));
        const QString expected = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0)
            + QStringLiteral("/cache/");
        QCOMPARE(cache->cacheDirectory(), expected);
        NetworkAccessManagerFactory small(1000);
        QCOMPARE(qobject_cast<QNetworkDiskCache *>(small.create(manager.data())->cache())->maximumCacheSize(), qint64(1000));
    }

    // An invalid QVariant stands for an attribute the caller never set, which is not the same as
    // false. The mixed rows show that the two defaults are applied independently.
    void requestDefaults_data()
    {
        QTest::addColumn<QVariant>("pipelining");
        QTest::addColumn<QVariant>("redirects");
        QTest::addColumn<bool>("expectedPipelining");
        QTest::addColumn<bool>("expectedRedirects");
        QTest::newRow("neither set") << QVariant() << QVariant() << true << true;
        QTest::newRow("both false") << QVariant(false) << QVariant(false) << false << false;
        QTest::newRow("pipelining false") << QVariant(false) << QVariant() << false << true;
        QTest::newRow("redirects false") << QVariant() << QVariant(false) << true << false;
    }

    // Both attributes default to true, but only where the request leaves them unset; an explicit
    // false must survive.
    void requestDefaults()
    {
        QFETCH(QVariant, pipelining);
        QFETCH(QVariant, redirects);
        QFETCH(bool, expectedPipelining);
        QFETCH(bool, expectedRedirects);
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:1/x.png")));
        if (pipelining.isValid())
            request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, pipelining);
        if (redirects.isValid())
            request.setAttribute(QNetworkRequest::FollowRedirectsAttribute, redirects);
        QScopedPointer<QNetworkReply> reply(manager->get(request));
        // The attributes are read from the reply's request, since the manager takes the caller's
        // request as const and can add defaults only to its own copy.
        QCOMPARE(reply->request().attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).toBool(), expectedPipelining);
        QCOMPARE(reply->request().attribute(QNetworkRequest::FollowRedirectsAttribute).toBool(), expectedRedirects);
        // The attributes are known as soon as get() returns, so there is no need to wait for the
        // connection to fail.
        reply->abort();
    }

    // The variant names the one change that offlineFallback() makes to an otherwise servable
    // request. Each of the three changes must be enough by itself to rule out the stored copy.
    void offlineFallback_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("served");
        QTest::newRow("stored image") << QStringLiteral("plain") << true;
        QTest::newRow("always network") << QStringLiteral("alwaysNetwork") << false;
        QTest::newRow("range request") << QStringLiteral("range") << false;
        QTest::newRow("never stored") << QStringLiteral("unknownUrl") << false;
    }

    // Stores an image, switches network access off and requests it. The class of the reply shows
    // which path was taken: CachedNetworkReply for the fallback, another class for the base
    // manager.
    void offlineFallback()
    {
        QFETCH(QString, variant);
        QFETCH(bool, served);
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        const QByteArray png = pngBytes();
        store(manager->cache(), m_image, png);
        // The fallback depends on this state. It is set after storing, and
        // onlineIsNotServedByTheFallback() covers the opposite setting.
        manager->setNetworkAccessible(QNetworkAccessManager::NotAccessible);

        QNetworkRequest request(variant == QLatin1String("unknownUrl") ? QUrl(QStringLiteral("http://127.0.0.1:1/other.png"))
                                                                       : m_image);
        if (variant == QLatin1String("alwaysNetwork"))
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // The cache holds the complete body, while this request wants only its first 10 bytes, so
        // the stored copy is not the answer to it.
        if (variant == QLatin1String("range"))
            request.setRawHeader("Range", "bytes=0-9");
        QScopedPointer<QNetworkReply> reply(manager->get(request));
        QVERIFY(waitFinished(reply.data()));
        if (!served) {
            QVERIFY(!qobject_cast<CachedNetworkReply *>(reply.data()));
            // A request the fallback declines is still attempted, even with network access off.
            // The error is therefore the refused connection at the unused port and not one about
            // disabled access.
            QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
            return;
        }
        QVERIFY(qobject_cast<CachedNetworkReply *>(reply.data()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // A reply from the cache has no HTTP status, so code that handles it must go by error()
        // and not expect a 200.
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        QCOMPARE(reply->url(), m_image);
        QCOMPARE(reply->bytesAvailable(), qint64(png.size()));
        const QImage image = QImage::fromData(reply->readAll(), "PNG");
        QCOMPARE(image.size(), QSize(4, 3));
        QCOMPARE(image.pixelColor(1, 1), QColor(QStringLiteral("#066089")));
        // The reply can be rewound, unlike an ordinary network reply, which is sequential. After
        // readAll() it is at its end, reset() returns to the start, and reading 4 bytes leaves the
        // position at 4.
        QVERIFY(reply->atEnd());
        QVERIFY(reply->reset());
        QCOMPARE(reply->read(4), png.left(4));
        QCOMPARE(reply->pos(), qint64(4));
    }

    void onlineIsNotServedByTheFallback()
    {
        // With network access on, the stored copy of an address that cannot be reached is not used:
        // the base manager's own handling answers.
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
        const QUrl url(QStringLiteral("http://127.0.0.1:1/cover.png"));
        store(manager->cache(), url, pngBytes());
        QNetworkRequest request(url);
        // PreferNetwork permits the use of a cached copy, so the request itself does not rule the
        // fallback out; only the network state does.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        QScopedPointer<QNetworkReply> reply(manager->get(request));
        QVERIFY(!qobject_cast<CachedNetworkReply *>(reply.data()));
        // Only the end of the request is required here. Which error it carries is left to the base
        // manager.
        QVERIFY(waitFinished(reply.data()));
    }

    // An abort before the event loop has run must neither cancel the reply nor lose its finished
    // signal. The error stays NoError and the body can still be read; the only trace is a warning.
    void abortingACachedReplyChangesNothing()
    {
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        store(manager->cache(), m_image, "body");
        manager->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
        // Has to be installed before abort(), which is where the warning is expected, and stays
        // until the reply has finished.
        qInstallMessageHandler(collect);
        QScopedPointer<QNetworkReply> reply(manager->get(QNetworkRequest(m_image)));
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        reply->abort();
        QVERIFY(finished.wait(5000));
        qInstallMessageHandler(nullptr);
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray("body"));
        QVERIFY(s_warnings.join('\n').contains(QLatin1String("You cannot abort a cached network reply")));
    }

    // Builds the reply directly, without a manager, around a device that refuses to open. A caller
    // must still get finished(), with one error before it, or it would wait for ever.
    void unopenableBodyFails()
    {
        class Refusing : public QBuffer
        {
        public:
            // QBuffer opens without trouble in normal use, so the failure has to be forced by this
            // override.
            bool open(OpenMode) override { return false; }
        };
        auto refusing = new Refusing();
        qInstallMessageHandler(collect);
        QNetworkRequest request(m_image);
        CachedNetworkReply reply(nullptr, request, QNetworkAccessManager::GetOperation, refusing);
        QSignalSpy error(&reply, &QNetworkReply::errorOccurred);
        QSignalSpy finished(&reply, &QNetworkReply::finished);
        QCOMPARE(error.count(), 0); // queued, after the caller has connected
        QVERIFY(finished.wait(5000));
        qInstallMessageHandler(nullptr);
        // Checked only after finished() has come, so an error reported a second time on the way
        // there would show as 2.
        QCOMPARE(error.count(), 1);
        QCOMPARE(reply.error(), QNetworkReply::UnknownNetworkError);
        QCOMPARE(reply.errorString(), QStringLiteral("Failed to open cache device"));
        QVERIFY(s_warnings.join('\n').contains(QLatin1String("Failed to open cache device for")));
    }

    void plainHttpIsLogged_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("logged");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:1/a.png") << true;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:1/a.png") << false;
    }

    // The handler is in place only around get(), so the warning must be written during that call
    // and not when the reply finishes.
    void plainHttpIsLogged()
    {
        QFETCH(QString, address);
        QFETCH(bool, logged);
        QScopedPointer<QNetworkAccessManager> manager(m_factory.create(nullptr));
        qInstallMessageHandler(collect);
        QScopedPointer<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(address))));
        // Removed before abort(), so that nothing the abort may log can end up in the list being
        // searched.
        qInstallMessageHandler(nullptr);
        reply->abort();
        // Compares in both directions: the warning must be there for http and must be absent for
        // https.
        QCOMPARE(s_warnings.join('\n').contains(QLatin1String("Serving HTTP request")), logged);
    }
};

// No GUI application is needed, because QImage and QColor work with a core application alone.
QTEST_GUILESS_MAIN(TstQmlNetworkAccess)
#include "tst_qmlnetworkaccess.moc"
