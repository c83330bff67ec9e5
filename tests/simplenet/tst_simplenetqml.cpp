/*
 * Checks what QML code sees of the SimpleNet module once registerTypes() has run: which types it
 * can create, the enum values and texts it reads, and that the module accepts no later additions.
 * create() puts the imports before a snippet and builds it in the engine of the calling test. The
 * local server answers the one request that is really sent.
 */
#include "simplenet.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using SimpleNet::Request;

class TstSimpleNetQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        TestRoutes::install(m_server);
        SimpleNet::registerTypes();
    }

    void creatableTypesAndEnums();
    void notRegistered_data();
    void notRegistered();
    void protectedModule();

private:
    // Returns null when the snippet does not compile or cannot be created. The caller owns the
    // object and must delete it before the engine, which the tests do by declaring the engine
    // first.
    QObject *create(QQmlEngine &engine, const QByteArray &body, QString *errors = nullptr)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport hollin.Mobile.SimpleNet 1.0\n" + body, QUrl("qrc:/test.qml"));
        QObject *object = component.create();
        // Read after create(), so that errors from creation are included as well as those from
        // compiling.
        if (errors)
            *errors = component.errorString();
        return object;
    }

    TestHttpServer m_server;
};

void TstSimpleNetQml::creatableTypesAndEnums()
{
    QQmlEngine engine;
    const QByteArray body = "QtObject {\n"
                            "  property Request req: Request { url: '" + m_server.url("/json").toEncoded() + "'; name: 'qml' }\n"
                            "  property FileDownload dl: FileDownload { destination: 'ziel.bin' }\n"
                            "  property RequestManager group: RequestManager { name: 'gruppe' }\n"
                            "  property RequestSettings settings: RequestSettings {}\n"
                            "  property ReplyFactory factory: ReplyFactory {}\n"
                            "  property OAuthReplyFactory oauth: OAuthReplyFactory {}\n"
                            "  property bool noAuth: oauth.auth === null && !oauth.ready\n"
                            "  property var enums: [Request.Idle, Request.Failed, Request.NoResponse, Request.Post,\n"
                            "                       Request.DontGlobalHandle, FileDownload.CouldNotOpenFile,\n"
                            "                       FileDownload.CouldNotCloseFile, RequestManager.Running, Request.Unknown]\n"
                            "  property string idleText: req.statusMessage(Request.Idle)\n"
                            "}\n";
    QString errors;
    QScopedPointer<QObject> root(create(engine, body, &errors));
    QVERIFY2(root, qPrintable(errors));
    // Same order as the enums list in the snippet. Equal numbers come from different enums:
    // Request.Post, Request.DontGlobalHandle and RequestManager.Running are each 1.
    QCOMPARE(root->property("enums").toList(),
             (QVariantList{0, 5, 4, 1, 1, 7, 9, 1, -1}));
    QVERIFY(root->property("noAuth").toBool());
    QCOMPARE(root->property("idleText").toString(), QStringLiteral("Inaktiv"));
    QVERIFY(root->property("dl").value<QObject *>()->inherits("SimpleNet::FileDownload"));
    QVERIFY(root->property("group").value<QObject *>()->inherits("SimpleNet::RequestManager"));

    // A request declared in QML sends through its engine's access manager.
    auto *request = root->property("req").value<Request *>();
    QVERIFY(request);
    // The snippet names no manager, so the request must have found the one of its engine by
    // itself.
    QCOMPARE(request->network(), engine.networkAccessManager());
    QVERIFY(request->isReady());
    QSignalSpy done(request, &Request::done);
    // Called by name, as QML does, which works only while request() is a slot or invokable.
    QVERIFY(QMetaObject::invokeMethod(request, "request"));
    QVERIFY(done.wait(5000));
    QCOMPARE(request->status(), Request::Finished);
    QCOMPARE(request->property("errorMessage").toString(), QStringLiteral("Kein Fehler"));
}

void TstSimpleNetQml::notRegistered_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("JSONRequest") << QByteArray("JSONRequest");
    QTest::newRow("RequestManagerCollection") << QByteArray("RequestManagerCollection");
    QTest::newRow("RequestErrorHandler") << QByteArray("RequestErrorHandler");
    QTest::newRow("GlobalRequestHandler") << QByteArray("GlobalRequestHandler");
}

void TstSimpleNetQml::notRegistered()
{
    QFETCH(QByteArray, type);
    QQmlEngine engine;
    QString errors;
    // The imports are the same as in the working snippet, so only the type name can make this one
    // fail.
    QScopedPointer<QObject> object(create(engine, type + " {}\n", &errors));
    QVERIFY(!object);
    // A null object alone could come from some other mistake in the snippet; the text pins down
    // the reason.
    QVERIFY2(errors.contains("is not a type"), qPrintable(errors));
}

void TstSimpleNetQml::protectedModule()
{
    // Looked up by name at run time, so the names must be registered exactly like this, with the
    // star.
    QVERIFY(QMetaType::type("QAbstractOAuth2*") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QOAuth2AuthorizationCodeFlow*") != QMetaType::UnknownType);
    // Has to come before the call that warns. Qt Test also fails the test if the announced message
    // never appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("protected module"));
    // Protection covers a whole major version, so 1.1 is refused although the module is imported
    // as 1.0.
    const int id = qmlRegisterType<QObject>("hollin.Mobile.SimpleNet", 1, 1, "Extra");
    QVERIFY(id < 0);
}

QTEST_GUILESS_MAIN(TstSimpleNetQml)
#include "tst_simplenetqml.moc"
