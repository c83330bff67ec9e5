// The native web-view base: its properties, its empty steps and the tracking of where it sits.
#include "simpleview/webview.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Records every step it is given, with the time since it was made; the log may outlive it.
class Recorder : public SimpleView::WebView
{
public:
    // One logged call: the name given to record and the milliseconds since the recorder was
    // constructed.
    struct Step
    {
        QString name;
        qint64 at;
    };
    // Without a log of the caller's the steps go into the recorder's own list. Both arguments have
    // defaults because QML creates the type with no arguments.
    explicit Recorder(QList<Step> *log = nullptr, QQuickItem *parent = nullptr)
        : SimpleView::WebView(parent)
        , m_log(log ? log : &m_ownLog)
    {
        m_clock.start();
    }

    // The reference lets a test clear the list after its preparations, so that only later steps
    // are counted.
    QList<Step> &log() { return *m_log; }
    int count(const QString &name) const
    {
        int n = 0;
        for (const Step &step : qAsConst(*m_log))
            n += step.name == name ? 1 : 0;
        return n;
    }
    // Stands in for a turn of the real screen, which a test cannot cause.
    void turn(Qt::ScreenOrientation orientation) { onOrientationChanged(orientation); }
    // Calls the setters that a native subclass would use to publish its state, so the tests can
    // reach them from outside.
    void report(bool ready, bool busy, Status status, int progress, const QString &title, bool back, bool forward)
    {
        setReady(ready);
        setBusy(busy);
        setStatus(status);
        setProgress(progress);
        setTitle(title);
        setCanGoBack(back);
        setCanGoForward(forward);
    }
    QString urlAtStep;

protected:
    void record(const char *name) { m_log->append({QString::fromLatin1(name), m_clock.elapsed()}); }
    void init() override { record("init"); }
    void onBaseUrlChanged() override { record("baseUrl"); }
    void onUrlChanged() override
    {
        // The address is read inside the step to show that the property already has its new value
        // when the step runs.
        urlAtStep = url().toString();
        record("url");
    }
    void onHtmlChanged() override { record("html"); }
    void onSinglePageModeChanged() override { record("singlePageMode"); }
    void onClearCache() override { record("clearCache"); }
    void onClearCookies() override { record("clearCookies"); }
    void onGeometryChanged() override { record("geometry"); }
    void onVisibleChanged() override { record("visible"); }
    void onReleaseResources() override { record("release"); }

private:
    QList<Step> m_ownLog;
    // Not owned. A list passed in has to live at least as long as the recorder, which writes to it
    // until it is destroyed.
    QList<Step> *m_log;
    QElapsedTimer m_clock;
};

} // namespace

// The base class reports changes through virtual steps and leaves the work to a subclass. Most
// tests use Recorder as that subclass and check which steps ran, how often and when, without a
// native view.
class TestWebView : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void readWriteProperties_data();
    void readWriteProperties();
    void subclassSetters();
    void inertSlots();
    void invokablesRunTheirSteps();
    void visibilityAndCompletion();
    void ancestorMovesReachTheStep();
    void reparentedViewDropsTheOldChain();
    void orientationRunsThreeGeometrySteps();
    void windowAndScreenAreFollowed();
    void destroyedBeforeTheLaterSteps();
    void mobileWebViewComponentCompiles();
};

void TestWebView::defaults()
{
    SimpleView::WebView view;
    // An ordinary QQuickItem starts visible; this one has to be shown explicitly.
    QVERIFY(!view.isVisible());
    QCOMPARE(view.baseUrl(), QUrl());
    QCOMPARE(view.url(), QUrl());
    QCOMPARE(view.html(), QString());
    QCOMPARE(view.singlePageMode(), true);
    QCOMPARE(view.ready(), false);
    QCOMPARE(view.busy(), false);
    QCOMPARE(view.status(), SimpleView::WebView::None);
    QCOMPARE(view.progress(), 0);
    QCOMPARE(view.title(), QString());
    QCOMPARE(view.canGoBack(), false);
    QCOMPARE(view.canGoForward(), false);
    // The number is fixed as well as the name, so a new status inserted before Error would be
    // noticed here.
    QCOMPARE(int(SimpleView::WebView::Error), 2);
}

// Each value must differ from the default, or setting it would be no change and give neither
// signal nor step. That is why singlePageMode is set to false.
void TestWebView::readWriteProperties_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("step");
    QTest::newRow("baseUrl") << QByteArray("baseUrl") << QVariant(QUrl("file:///buch/")) << "baseUrl";
    QTest::newRow("url") << QByteArray("url") << QVariant(QUrl("https://example.org/a")) << "url";
    QTest::newRow("html") << QByteArray("html") << QVariant(QStringLiteral("<p>Hallo</p>")) << "html";
    QTest::newRow("singlePageMode") << QByteArray("singlePageMode") << QVariant(false) << "singlePageMode";
}

void TestWebView::readWriteProperties()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QString, step);
    Recorder view;
    // The notify signal is looked up from the property's name, so the test needs no separate
    // signal column.
    const QMetaProperty meta = view.metaObject()->property(view.metaObject()->indexOfProperty(property));
    QSignalSpy changed(&view, meta.notifySignal());
    QVERIFY(view.setProperty(property, value));
    // The second call sets the same value again and must stay silent; the counts of 1 below cover
    // both calls.
    QVERIFY(view.setProperty(property, value));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(view.count(step), 1);
    QCOMPARE(view.property(property), value);
    // The other address stays as it was.
    if (property == "baseUrl")
        QCOMPARE(view.url(), QUrl());
    if (property == "url") {
        QCOMPARE(view.baseUrl(), QUrl());
        QCOMPARE(view.urlAtStep, value.toUrl().toString());
        // The signal carries the new address as its first argument.
        QCOMPARE(changed.first().first().toUrl(), value.toUrl());
    }
}

void TestWebView::subclassSetters()
{
    // QSignalSpy can record the argument of statusChanged only if the enum is registered as a
    // meta-type.
    qRegisterMetaType<SimpleView::WebView::Status>();
    Recorder view;
    QList<QSignalSpy *> spies;
    for (const char *name : {"ready", "busy", "status", "progress", "title", "canGoBack", "canGoForward"}) {
        const QMetaProperty meta = view.metaObject()->property(view.metaObject()->indexOfProperty(name));
        // QML may read these properties but not set them; only the subclass does, through its
        // setters.
        QVERIFY(!meta.isWritable());
        // A spy is a QObject and cannot be copied into a list, so the list holds pointers, which
        // qDeleteAll frees at the end.
        spies << new QSignalSpy(&view, meta.notifySignal());
    }
    // The second round repeats the same values and must add no signal.
    for (int round = 0; round < 2; ++round)
        view.report(true, true, SimpleView::WebView::Ready, 40, QStringLiteral("Kapitel"), true, true);
    for (QSignalSpy *spy : qAsConst(spies))
        QCOMPARE(spy->count(), 1);
    // The index follows the list of names above: 2 is status and 4 is title. Reordering the names
    // shifts both.
    QCOMPARE(spies.at(2)->first().first().value<SimpleView::WebView::Status>(), SimpleView::WebView::Ready);
    QCOMPARE(spies.at(4)->first().first().toString(), QStringLiteral("Kapitel"));
    qDeleteAll(spies);
    // Publishing state is the way from the subclass outwards, so it must not run any of the steps
    // that go to the subclass.
    QCOMPARE(view.log().size(), 0);
}

// The base class declares the navigation slots but does nothing in them. Even navigate leaves the
// address alone, since only a native subclass could load it.
void TestWebView::inertSlots()
{
    Recorder view;
    view.setUrl(QUrl("https://example.org/start"));
    // Removes the url step that setUrl has just logged, so the final check sees only what the
    // slots cause.
    view.log().clear();
    QSignalSpy urls(&view, &SimpleView::WebView::urlChanged);
    QSignalSpy statuses(&view, &SimpleView::WebView::statusChanged);
    QSignalSpy busy(&view, &SimpleView::WebView::busyChanged);
    QSignalSpy started(&view, &SimpleView::WebView::started);
    for (const char *slot : {"reload", "stop", "goBack", "goForward"})
        QVERIFY(QMetaObject::invokeMethod(&view, slot));
    QVERIFY(QMetaObject::invokeMethod(&view, "navigate", Q_ARG(QUrl, QUrl("https://example.org/anders"))));
    QCOMPARE(view.url(), QUrl("https://example.org/start"));
    QCOMPARE(view.status(), SimpleView::WebView::None);
    QCOMPARE(view.busy(), false);
    // Counts cannot be negative, so a sum of 0 means that each of the four signals stayed silent.
    QCOMPARE(urls.count() + statuses.count() + busy.count() + started.count(), 0);
    QCOMPARE(view.log().size(), 0);
}

void TestWebView::invokablesRunTheirSteps()
{
    Recorder view;
    QVERIFY(QMetaObject::invokeMethod(&view, "clearCache"));
    QVERIFY(QMetaObject::invokeMethod(&view, "clearCookies"));
    QVERIFY(QMetaObject::invokeMethod(&view, "updateGeometry"));
    QStringList names;
    for (const Recorder::Step &step : view.log())
        names << step.name;
    // The steps run directly inside the calls and in the same order, with no event loop in
    // between.
    QCOMPARE(names, (QStringList{"clearCache", "clearCookies", "geometry"}));
}

void TestWebView::visibilityAndCompletion()
{
    QQmlEngine engine;
    // The recorder itself is registered, so that the QML engine creates and completes it like any
    // other type.
    qmlRegisterType<Recorder>("Test.WebView", 1, 0, "Recorder");
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport Test.WebView 1.0\nItem { Recorder { objectName: \"view\"; width: 10 } }",
                      QUrl(QStringLiteral("qrc:/host.qml")));
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *view = root->findChild<Recorder *>(QStringLiteral("view"));
    QVERIFY(view);
    // init belongs to the completion by the QML engine. Recorders made directly in C++ do not log
    // it, which is why the other tests need not allow for it.
    QCOMPARE(view->count(QStringLiteral("init")), 1);
    // visibleCopy follows the item's visibility: it is false at the start and changes along with
    // each visible step.
    QVERIFY(!view->visibleCopy());
    view->setVisible(true);
    QCOMPARE(view->count(QStringLiteral("visible")), 1);
    QVERIFY(view->visibleCopy());
    view->setVisible(false);
    QCOMPARE(view->count(QStringLiteral("visible")), 2);
    QVERIFY(!view->visibleCopy());
}

// A native view does not move with the Quick scene by itself, so a change of position or size of
// an ancestor at any depth has to run the geometry step.
void TestWebView::ancestorMovesReachTheStep()
{
    QQuickItem root;
    QQuickItem grand(&root);
    QQuickItem parent(&grand);
    Recorder view;
    view.setParentItem(&parent);
    view.log().clear();
    grand.setX(5);
    grand.setY(6);
    root.setWidth(100);
    parent.setHeight(30);
    // Two moves of the grandparent, a new root width and a new parent height give one step each.
    QCOMPARE(view.count(QStringLiteral("geometry")), 4);
    view.setWidth(12);
    QCOMPARE(view.count(QStringLiteral("geometry")), 5);

    // A parent given at construction is tracked too.
    Recorder born(nullptr, &parent);
    grand.setX(9);
    QCOMPARE(born.count(QStringLiteral("geometry")), 1);
}

void TestWebView::reparentedViewDropsTheOldChain()
{
    QQuickItem oldRoot, oldParent(&oldRoot);
    QQuickItem newRoot, newParent(&newRoot);
    Recorder view;
    view.setParentItem(&oldParent);
    // The second parent replaces the first, and the view must let go of both old ancestors.
    // Connections left behind would run steps for items that no longer affect its position.
    view.setParentItem(&newParent);
    view.log().clear();
    oldRoot.setX(1);
    oldParent.setWidth(50);
    QCOMPARE(view.count(QStringLiteral("geometry")), 0);
    newRoot.setX(1);
    QCOMPARE(view.count(QStringLiteral("geometry")), 1);
    // With no parent the new chain is dropped too, so the count stays at 1 when newRoot moves
    // again.
    view.setParentItem(nullptr);
    newRoot.setX(2);
    QCOMPARE(view.count(QStringLiteral("geometry")), 1);
}

void TestWebView::orientationRunsThreeGeometrySteps()
{
    Recorder view;
    view.turn(Qt::LandscapeOrientation);
    // The first step runs inside the call; the other two come from timers and need the event loop
    // that the next line keeps running.
    QCOMPARE(view.count(QStringLiteral("geometry")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(view.count(QStringLiteral("geometry")), 3, 5000);
    const QList<Recorder::Step> steps = view.log();
    // At once, then after 300 ms and after 600 ms (coarse timers may fire 5 % early).
    QVERIFY2(steps.at(1).at - steps.at(0).at >= 285, qPrintable(QString::number(steps.at(1).at - steps.at(0).at)));
    QVERIFY2(steps.at(2).at - steps.at(0).at >= 570, qPrintable(QString::number(steps.at(2).at - steps.at(0).at)));

    // A second turn gives three more.
    view.turn(Qt::PortraitOrientation);
    // The count includes the three steps of the first turn, so six means three new ones.
    QTRY_COMPARE_WITH_TIMEOUT(view.count(QStringLiteral("geometry")), 6, 5000);
}

void TestWebView::windowAndScreenAreFollowed()
{
    // The window is declared before the view and therefore outlives it.
    QQuickWindow window;
    QVERIFY(window.screen());
    Recorder view;
    view.setParentItem(window.contentItem());
    QCOMPARE(view.window(), &window);
    // The new window's screen brings one orientation change: three geometry steps.
    QTRY_COMPARE_WITH_TIMEOUT(view.count(QStringLiteral("geometry")), 3, 5000);

    // The same window again changes nothing; leaving it is a change to no screen.
    QQuickItem other(window.contentItem());
    // Starts the count afresh, so that the three steps of entering the window do not hide a new
    // one.
    view.log().clear();
    view.setParentItem(&other);
    // The parent has changed but the window has not, and so no step is due.
    QCOMPARE(view.log().size(), 0);
    view.setParentItem(nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(view.count(QStringLiteral("geometry")), 3, 5000);
}

void TestWebView::destroyedBeforeTheLaterSteps()
{
    QList<Recorder::Step> goneLog;
    // Created on the heap so that it can be deleted in the middle of the test. The outside log
    // remains readable afterwards.
    auto *gone = new Recorder(&goneLog);
    Recorder kept;
    gone->turn(Qt::LandscapeOrientation);
    // Turned after the other one, so its timers were started later and its last step marks a
    // moment when both would be through.
    kept.turn(Qt::LandscapeOrientation);
    delete gone;
    // Once the survivor's last step has run, the destroyed one's would have too.
    QTRY_COMPARE_WITH_TIMEOUT(kept.count(QStringLiteral("geometry")), 3, 5000);
    // Only the immediate step is there; the two delayed ones must end with the object and not run
    // on freed memory.
    QCOMPARE(goneLog.size(), 1);
}

void TestWebView::mobileWebViewComponentCompiles()
{
    // The application's QML component on this item, registered as the application does.
    qmlRegisterType<SimpleView::WebView>("hollin.Mobile.SimpleView", 1, 0, "WebView");
    QQmlEngine engine;
    QQmlComponent host(&engine);
    host.setData("import QtQuick 2.15\nItem { width: 200; height: 100 }", QUrl(QStringLiteral("qrc:/frame.qml")));
    QScopedPointer<QObject> frame(host.create());
    QVERIFY2(frame, qPrintable(host.errorString()));
    QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(BRISA_SOURCE_DIR "/qml/MobileWebView.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // beginCreate builds the object but holds back completion, which leaves room to give it a
    // parent first. Completed without one, it would have no size to take over.
    QObject *created = component.beginCreate(engine.rootContext());
    QVERIFY(created);
    auto *view = qobject_cast<SimpleView::WebView *>(created);
    QVERIFY(view);
    view->setParentItem(qobject_cast<QQuickItem *>(frame.data()));
    component.completeCreate();
    // The width is that of the frame, so the component fills its parent. It also shows itself,
    // although the base class starts hidden.
    QCOMPARE(view->width(), 200.0);
    QVERIFY(view->isVisible());
    // beginCreate leaves ownership with the caller. The view is deleted here, before the frame,
    // the component and the engine are destroyed.
    delete view;
}

// Supplies main with an application object and runs the slots. The moc file has to be included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestWebView)
#include "tst_webview.moc"
