// A request with credentials never carries them to another origin, whichever of the
// application's access managers it goes through: a redirect there is not followed.
#include "networkaccessmanagerfactory.h"
#include "oauthflow.h"
#include "request.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using SimpleNet::Request;

namespace {

// A manager of someone else's making that switches redirects on for everything it sends.
class FollowingManager : public QNetworkAccessManager
{
protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override
    {
        QNetworkRequest copy(request);
        copy.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        return QNetworkAccessManager::createRequest(op, copy, outgoingData);
    }
};

std::unique_ptr<QNetworkAccessManager> makeManager(const QString &kind)
{
    if (kind == QLatin1String("plain"))
        return std::make_unique<QNetworkAccessManager>();
    if (kind == QLatin1String("flow"))
        return std::make_unique<ZelkoApp::OAuthFlowNetwork>();
    if (kind == QLatin1String("qml")) {
        Tamo::MobileComponents::NetworkAccessManagerFactory factory;
        return std::unique_ptr<QNetworkAccessManager>(factory.create(nullptr));
    }
    return std::make_unique<FollowingManager>();
}

} // namespace

class TstTokenRedirects : public QObject
{
    Q_OBJECT

private:
    TestHttpServer m_server;
    TestHttpServer m_other; // another origin: same host, other port

    QUrl redirectTo(const QUrl &target) const
    {
        QUrl url = m_server.url(QStringLiteral("/redirect"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("to"), QString::fromLatin1(target.toEncoded().toPercentEncoding()));
        url.setQuery(query);
        return url;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        QVERIFY(m_other.listen());
        TestRoutes::install(m_server);
        TestRoutes::install(m_other);
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("manager"); // plain: sign-in and probe; flow: token requests; qml: the QML engine's
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<int>("policy"); // the request's own; 0 leaves the manager's
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("followed");
        const int noLessSafe = QNetworkRequest::NoLessSafeRedirectPolicy;
        for (const char *manager : {"plain", "flow", "qml", "following"}) {
            const QString m = QString::fromLatin1(manager);
            QTest::addRow("%s, bearer, other origin", manager) << m << "bearer" << 0 << false << false;
            QTest::addRow("%s, bearer, no-less-safe, other origin", manager) << m << "bearer" << noLessSafe << false << false;
            QTest::addRow("%s, own header, other origin", manager) << m << "header" << 0 << false << false;
        }
        // Narrowed, not switched off: the QML manager still follows on the request's own origin,
        // and everywhere for a request without credentials.
        QTest::newRow("qml, bearer, same origin") << "qml" << "bearer" << 0 << true << true;
        QTest::newRow("qml, no credentials, other origin") << "qml" << "none" << 0 << false << true;
    }

    void redirects()
    {
        QFETCH(QString, manager);
        QFETCH(QString, credentials);
        QFETCH(int, policy);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, followed);
        m_server.clearRequests();
        m_other.clearRequests();

        const std::unique_ptr<QNetworkAccessManager> network = makeManager(manager);
        Request request(network.get());
        request.setKeepResponse(true);
        request.setRedirects(QNetworkRequest::RedirectPolicy(policy));
        if (credentials == QLatin1String("bearer"))
            request.addBearerAuth(QStringLiteral("secret-token"));
        else if (credentials == QLatin1String("header"))
            request.addHeader(QByteArray("X-Kivo-Id"), QByteArray("id-token"));
        const QUrl target = sameOrigin ? m_server.url(QStringLiteral("/json")) : m_other.url(QStringLiteral("/json"));
        request.setUrl(redirectTo(target));
        QSignalSpy done(&request, &Request::done);
        QVERIFY(request.request());
        QVERIFY(done.wait(10000));
        QVERIFY(!request.isBusy());

        for (const TestHttpServer::Request &seen : m_other.requests()) {
            QVERIFY2(!seen.headers.contains("authorization") && !seen.headers.contains("x-kivo-id"),
                     "credentials reached another origin");
        }
        const int arrived = sameOrigin ? m_server.count("/json") : m_other.count("/json");
        if (!followed) {
            QCOMPARE(arrived, 0);
            return;
        }
        // Qt's pipelining (the QML manager's) now and then sends a redirected GET on a second
        // connection as well (at times without its headers); the request itself ends once, with the
        // followed answer.
        QVERIFY(arrived >= 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(request.statusCode(), 200);
        QCOMPARE(request.response(), QByteArray(R"({"ok":true,"items":[1,2,3],"name":"Brisa"})"));
    }
};

QTEST_GUILESS_MAIN(TstTokenRedirects)
#include "tst_tokenredirects.moc"
