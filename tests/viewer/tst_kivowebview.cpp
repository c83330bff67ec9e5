// The native product web-view item on its own: the runtime script it carries, which setters
// announce what, the asset URLs, opening and closing, and what a platform view builds on.

#include "kivowebview.h"
#include "platformmanager.h"

#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>

// The compiled-in data resource, so one case can run without it.
int qInitResources_data();
// Both functions are generated by the resource compiler at global scope. Declared inside the
// namespace below, they would name different functions and fail to link.
int qCleanupResources_data();

namespace {

using ZelkoApp::KivoWebView;

// A platform view as far as the base lets one see: what it was asked to do, in order.
class RecordingView : public KivoWebView
{
public:
    // One common list for all recorded calls, so a comparison checks their order as well as their
    // number.
    QStringList calls;
    // The width the item has at the moment of each geometry step, which shows whether the step
    // already sees the new size.
    QList<qreal> widthsAtUpdate;

    // Does not call the base, so the view's url property stays as it was and only the request is
    // noted.
    void setUrl(const QUrl &url) override { calls << QStringLiteral("setUrl ") + url.toString(); }
    void stop() override { calls << QStringLiteral("stop"); }
    void updateGeometry() override { widthsAtUpdate << width(); }

    using KivoWebView::reportError;
    using KivoWebView::setCanGoBack;
    using KivoWebView::setCanGoForward;
    using KivoWebView::setProgress;
    using KivoWebView::setStatus;
    using KivoWebView::storeHtml;
    using KivoWebView::storeUrl;
};

} // namespace

// Every case makes its own view and shares no member state, so the cases do not depend on their
// order. The exception is the resource that one case takes away and puts back.
class TstKivoWebView : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy can only store arguments of a type the meta-object system knows; the status value
    // is read back from a spy below.
    void initTestCase() { qRegisterMetaType<KivoWebView::Status>(); }

    void carriesTheRuntimeScript()
    {
        // The file in the source tree is compared with the copy the view carries. It is opened
        // without text mode, so line endings are compared as they are.
        QFile source(QStringLiteral(BRISA_SOURCE_DIR "/data/mergedRuntime.txt"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(source.readAll());
        // Guards the comparison below: with an empty source file, a view that had read nothing
        // would match as well.
        QVERIFY(text.contains(QStringLiteral("ZelkoRuntime")));

        KivoWebView view;
        QCOMPARE(view.runtimeScript(), text);
    }

    void namesTheMissingRuntimeFile()
    {
        // The resource is taken away before the view is constructed, since the constructor is
        // where the file is read and the message printed.
        qCleanupResources_data();
        QTest::ignoreMessage(QtCriticalMsg, "Webview couldn't read runtime file :/data/mergedRuntime.txt");
        KivoWebView view;
        // Put back before the first check. A failing QVERIFY returns at once and would otherwise
        // leave later cases without the resource.
        qInitResources_data();
        QVERIFY(view.runtimeScript().isEmpty());
        // The item works without it.
        QSignalSpy closed(&view, &KivoWebView::closed);
        view.requestClose();
        QCOMPARE(closed.count(), 1);
    }

    void setterSignals_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("signal");
        // Emissions for: the initial value, a new value, the same value again.
        QTest::addColumn<QList<int>>("emissions");

        // The counts add up over the three writes. {0, 1, 1} means only a real change is
        // announced; {1, 2, 3} means each write is, even of the same value.
        const QList<int> onChange{0, 1, 1};
        const QList<int> everyCall{1, 2, 3};
        QTest::newRow("baseUrl") << "baseUrl" << QVariant(QUrl("file:///p/svc")) << "baseUrlChanged" << onChange;
        QTest::newRow("online") << "online" << QVariant(true) << "onlineChanged" << onChange;
        QTest::newRow("applicationList") << "applicationList" << QVariant::fromValue(QList<int>{1, 2})
                                         << "applicationListChanged" << onChange;
        QTest::newRow("userId") << "userId" << QVariant("u1") << "userIdChanged" << onChange;
        QTest::newRow("kivoId") << "kivoId" << QVariant("svc") << "kivoIdChanged" << onChange;
        // The four properties from here on share the signal userDataChanged and announce it on
        // every write.
        QTest::newRow("userNumber") << "userNumber" << QVariant("u1") << "userDataChanged" << everyCall;
        QTest::newRow("isTeacher") << "isTeacher" << QVariant(true) << "userDataChanged" << everyCall;
        QTest::newRow("shareUrl") << "shareUrl" << QVariant("https://bridge/svc") << "userDataChanged" << everyCall;
        QTest::newRow("serviceID") << "serviceID" << QVariant("svc") << "userDataChanged" << everyCall;
    }

    // Handles all properties through the meta-object, so a new one needs just a row in the table.
    // Both property and signal are found by name, and a misspelt row fails at isValid().
    void setterSignals()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, signal);
        QFETCH(QList<int>, emissions);

        KivoWebView view;
        const QMetaObject *meta = view.metaObject();
        const QMetaProperty prop = meta->property(meta->indexOfProperty(qPrintable(property)));
        QVERIFY(prop.isValid());
        QMetaMethod notify;
        // Starting at methodOffset() limits the search to the signals this class declares itself,
        // leaving out those inherited from QQuickItem.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).name() == signal.toLatin1())
                notify = meta->method(i);
        }
        QVERIFY(notify.isValid());
        // The leading "2" is what the SIGNAL() macro puts before a signature; QSignalSpy expects
        // it in this form.
        QSignalSpy spy(&view, QByteArray("2" + notify.methodSignature()).constData());

        // Writes the current value back, so it is the initial value whatever that is.
        QVERIFY(prop.write(&view, prop.read(&view)));
        QCOMPARE(spy.count(), emissions.at(0));
        QVERIFY(prop.write(&view, value));
        QCOMPARE(spy.count(), emissions.at(1));
        QCOMPARE(prop.read(&view), value);
        QVERIFY(prop.write(&view, value));
        QCOMPARE(spy.count(), emissions.at(2));
        // A signal with a value carries the new one.
        if (notify.parameterCount() == 1 && spy.count() > 0)
            QCOMPARE(spy.last().at(0), value);
    }

    void stateSettersAnnounceChangesOnly()
    {
        RecordingView view;
        QSignalSpy status(&view, &KivoWebView::statusChanged);
        QSignalSpy progress(&view, &KivoWebView::progressChanged);
        QSignalSpy back(&view, &KivoWebView::canGoBackChanged);
        QSignalSpy forward(&view, &KivoWebView::canGoForwardChanged);
        QSignalSpy url(&view, &KivoWebView::urlChanged);
        QSignalSpy html(&view, &KivoWebView::htmlChanged);
        // The second round repeats the same values, so each spy must stay at the one signal from
        // the first round.
        for (int round = 0; round < 2; ++round) {
            view.setStatus(KivoWebView::Loading);
            view.setProgress(40);
            view.setCanGoBack(true);
            view.setCanGoForward(true);
            view.storeUrl(QUrl("file:///p/app.html"));
            view.storeHtml(QStringLiteral("<p>x</p>"));
        }
        for (QSignalSpy *spy : {&status, &progress, &back, &forward, &url, &html})
            QCOMPARE(spy->count(), 1);
        QCOMPARE(view.status(), KivoWebView::Loading);
        QCOMPARE(view.property("progress").toInt(), 40);
        QVERIFY(view.property("canGoBack").toBool());
        QVERIFY(view.property("canGoForward").toBool());
        QCOMPARE(view.property("url").toUrl(), QUrl("file:///p/app.html"));
    }

    // Each report stops the view, sets the status and then emits the error, in that order. A
    // second report on a failed view stops and reports again, but the status does not change and
    // is not announced twice.
    void reportingAnErrorStopsTheView()
    {
        RecordingView view;
        QSignalSpy status(&view, &KivoWebView::statusChanged);
        QSignalSpy error(&view, &KivoWebView::error);
        // The order a listener sees: stopped and failed before the report arrives.
        connect(&view, &KivoWebView::error, &view, [&] {
            // Notes the status as its number at the time of the signal, in the same list as
            // "stop", so one comparison covers both order and state.
            view.calls << QStringLiteral("error at status %1").arg(view.status());
        });
        view.reportError(QStringLiteral("kaputt"), 7);
        view.reportError(QStringLiteral("wieder"), 0);
        QCOMPARE(view.calls, (QStringList{"stop", "error at status 3", "stop", "error at status 3"}));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).value<KivoWebView::Status>(), KivoWebView::Error);
        QCOMPARE(error.count(), 2);
        QCOMPARE(error.at(0), (QVariantList{"kaputt", 7}));
        QCOMPARE(error.at(1), (QVariantList{"wieder", 0}));
    }

    // A null and an empty path both give the folder itself, without a trailing slash. Otherwise
    // exactly one slash joins the two: "x.png" and "/x.png" lead to the same URL.
    void assetUrls_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // under the assets folder

        QTest::newRow("none") << QString() << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("leading slash") << "/x.png" << "/x.png";
        QTest::newRow("no slash") << "x.png" << "/x.png";
        QTest::newRow("sub-folder") << "img/a b.png" << "/img/a b.png";
    }

    void assetUrls()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);

        const QString folder = QStringLiteral(BRISA_ASSET_FOLDER "/assets");
        // Built from a local path rather than parsed as a URL, so the space in "img/a b.png" is
        // taken as part of the file name.
        const QUrl wanted = QUrl::fromLocalFile(folder + expected);
        KivoWebView view;
        QCOMPARE(view.assetUrl(path), wanted);
        QVERIFY(wanted.isLocalFile());
        QCOMPARE(view.getAssetChachePath(path), wanted);
        // The same folder and forms as the platform's own asset URL.
        Tamo::PlatformManager::ensureInstance();
        // The view and the platform have to agree for every row; a change to the joining rule in
        // one must be made in the other.
        QCOMPARE(Tamo::PlatformManager::instance()->assetUrl(path), wanted);
    }

    void assetUrlWithoutPathFromQml()
    {
        KivoWebView view;
        QUrl result;
        // Invoked by name with no argument, as QML would do. This works only while the path has a
        // default value, for which the meta-object lists a second form of the method.
        QVERIFY(QMetaObject::invokeMethod(&view, "assetUrl", Q_RETURN_ARG(QUrl, result)));
        QCOMPARE(result, QUrl::fromLocalFile(QStringLiteral(BRISA_ASSET_FOLDER "/assets")));
        QVERIFY(QMetaObject::invokeMethod(&view, "getAssetChachePath", Q_RETURN_ARG(QUrl, result),
                                          Q_ARG(QString, QStringLiteral("/a.css"))));
        QCOMPARE(result, QUrl::fromLocalFile(QStringLiteral(BRISA_ASSET_FOLDER "/assets/a.css")));
    }

    void openShowsWithoutLoading()
    {
        RecordingView view;
        // Hidden first, so that the visibility checked below can only come from open().
        view.setVisible(false);
        QSignalSpy url(&view, &KivoWebView::urlChanged);
        QSignalSpy status(&view, &KivoWebView::statusChanged);
        QVERIFY(QMetaObject::invokeMethod(&view, "open", Q_ARG(QUrl, QUrl("file:///p/app.html"))));
        QVERIFY(view.isVisible());
        // open() passes the address to the virtual setUrl, which is where a platform view starts
        // its loading.
        QCOMPARE(view.calls, QStringList{"setUrl file:///p/app.html"});

        // The base view itself loads nothing.
        KivoWebView plain;
        plain.setVisible(false);
        QSignalSpy plainUrl(&plain, &KivoWebView::urlChanged);
        // With the base's own setUrl, open() still shows the item, but url, status and signals
        // stay untouched.
        plain.open(QUrl("file:///p/app.html"));
        QVERIFY(plain.isVisible());
        QVERIFY(plain.url().isEmpty());
        QCOMPARE(plain.status(), KivoWebView::None);
        QCOMPARE(plainUrl.count(), 0);
    }

    void requestCloseEmitsClosedEachTime()
    {
        KivoWebView view;
        QSignalSpy closed(&view, &KivoWebView::closed);
        QVERIFY(QMetaObject::invokeMethod(&view, "requestClose"));
        QCOMPARE(closed.count(), 1);
        // close() is the platform's teardown; it announces nothing.
        QVERIFY(QMetaObject::invokeMethod(&view, "close"));
        QCOMPARE(closed.count(), 1);
        // There is no guard against repetition, neither after an earlier request nor after
        // close(). Whoever listens must cope with more than one closed signal.
        view.requestClose();
        QCOMPARE(closed.count(), 2);
    }

    void geometryChangesReachTheGeometryStepFirst()
    {
        RecordingView view;
        QList<qreal> widthsAtSignal;
        connect(&view, &QQuickItem::widthChanged, &view, [&] { widthsAtSignal << view.width(); });
        view.setWidth(120);
        view.setSize(QSizeF(120, 80));
        view.setWidth(300);
        // Three changes, three steps: the width becomes 120, then only the height changes, then
        // the width becomes 300. The middle one explains why 120 stands here twice but only once
        // in the list from widthChanged.
        QCOMPARE(view.widthsAtUpdate, (QList<qreal>{120, 120, 300}));
        QCOMPARE(widthsAtSignal, (QList<qreal>{120, 300}));
    }
};

int main(int argc, char *argv[])
{
    // Quick items need a GUI application object. No QML types are registered, since the views are
    // made directly in C++.
    QGuiApplication app(argc, argv);
    TstKivoWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kivowebview.moc"
