// The framework's QML component library in an engine prepared by the view set-up: every
// registered component loads without a warning, and the behaviours that other QML relies on.

#include "mobilecomponents.h"
#include "modules.h"
#include "testhttpserver.h"
#include "testroutes.h"
#include "units.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <memory>

namespace {

// Messages other than debug and info since the last clear(). A test clears the list before it
// builds its object, so what it compares afterwards belongs to that object alone.
QStringList s_warnings;
// The handler that was active before collect(). It is set when collect() is installed, and
// collect() calls it without a check.
QtMessageHandler s_previous = nullptr;

// Records what counts as a complaint and passes each message on to the previous handler, so the
// usual test output stays complete.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        s_warnings.append(message);
    s_previous(type, context, message);
}

// Encodes a small single-colour picture in memory. The test server hands it out as /picture.png,
// so the image tests have a source that really decodes.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Tests share one exposed view and one local HTTP server, both prepared in initTestCase(). Each
// test builds its QML with make(), holds the result in a unique_ptr, looks up parts with child()
// and reads their properties through the meta-object, because the components are written in QML.
class TstComponentLibrary : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    TestHttpServer m_server;

    // Creates `body` as a child of the view's root, importing the framework at `version`.
    QObject *make(const QByteArray &body, const QByteArray &version = "1.7")
    {
        // The body lands inside an Item, so it may hold property declarations and several children
        // as well as one component. The import has the alias Tamo, so framework types in a body
        // need that prefix.
        const QByteArray qml = "import QtQuick 2.15\nimport hollin.Mobile " + version + " as Tamo\n"
                               "Item {\n width: 400; height: 600\n" + body + "\n}\n";
        QObject *object = MobileModules::create(m_view->engine(), qml);
        // This sets the visual parent only: the item joins the window's scene, where it can be
        // drawn and clicked, while ownership stays with the caller. Without it the item would
        // belong to no window.
        if (auto *item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(m_view->contentItem());
        return object;
    }

    // Searches the whole tree below root for an object that has both the name and the type T. A
    // null root gives null, so the result of a failed make() can be passed in directly.
    template<typename T = QObject>
    static T *child(QObject *root, const char *name)
    {
        return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Registration comes before any QML is loaded, because an import can only be resolved once
        // its module is known.
        MobileModules::registerAll();
        m_view = std::make_unique<QQuickView>();
        Tamo::MobileComponents::setupView(m_view.get(), nullptr);
        m_view->resize(400, 600);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        TestRoutes::install(m_server);
        m_server.route("/picture.png", 200, png(), "image/png");
        QVERIFY(m_server.listen());
        // Installed last, so messages from the set-up above are not collected.
        s_previous = qInstallMessageHandler(collect);
    }

    void cleanupTestCase() { qInstallMessageHandler(s_previous); }

    // Each composite type gets a row at 1.7, and a type registered with minor version 0 gets a
    // second one at 1.0. A type of version 1.4 therefore gives one row and a type of version 1.0
    // gives two.
    void everyComponentLoads_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("version");
        for (const auto &type : Tamo::MobileComponents::compositeTypes) {
            const QByteArray name(type.name);
            const QByteArray own = QByteArray::number(type.major) + '.' + QByteArray::number(type.minor);
            QTest::addRow("%s %s at 1.7", type.name, own.constData()) << name << QByteArray("1.7");
            if (type.minor == 0)
                QTest::addRow("%s %s at 1.0", type.name, own.constData()) << name << QByteArray("1.0");
        }
    }

    void everyComponentLoads()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, version);
        s_warnings.clear();
        std::unique_ptr<QObject> root(make("Tamo." + name + " { id: component }", version));
        QVERIFY(root);
        // The component under test is a child object of the wrapping Item, so an empty list would
        // mean that nothing was built inside it.
        const QList<QObject *> children = root->children();
        QVERIFY(!children.isEmpty());
        // Let deferred bindings, loaders and styles run, then check nothing complained.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isExposed(), 1000);
        // Grabbing renders a complete frame, so warnings that appear only during layout or drawing
        // have arrived before the comparison.
        m_view->grabWindow();
        QCOMPARE(s_warnings, QStringList());
    }

    void newerComponentsNeedTheirVersion()
    {
        s_warnings.clear();
        QQmlComponent component(m_view->engine());
        // A type that the imported version does not offer is an error of the component itself, so
        // no object has to be created. The error must name the type, which tells this failure
        // from, say, a missing module.
        component.setData("import hollin.Mobile 1.0 as Tamo\nTamo.SwipeView {}\n", QUrl(QStringLiteral("qrc:/test/old.qml")));
        QVERIFY(component.isError());
        QVERIFY(component.errorString().contains(QLatin1String("SwipeView")));
    }

    // The expected sizes come from the same Units functions and ratio as the running program, so
    // the rows hold on screens of differing density.
    void labelSizeAndFamily_data()
    {
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        const double ratio = Tamo::Units::devicePixelRatio();
        // The phone scaling multiplies by 0.8 and 1.2 and then cuts the fraction: if dp(20, ratio)
        // comes to 20, the result is 19.2 and the label must use 19.
        QTest::newRow("dp, scaled for phones") << QByteArray("pixelSize: 20") << int(Tamo::Units::dp(20, ratio) * 0.8 * 1.2) << false;
        QTest::newRow("dp, not scaled") << QByteArray("pixelSize: 20; noScaling: true") << Tamo::Units::dp(20, ratio) << false;
        QTest::newRow("px") << QByteArray("pxSize: 30; bold: true") << Tamo::Units::px(30, ratio) << true;
        QTest::newRow("absolute") << QByteArray("fontSize: 17") << 17 << false;
        // With no size property at all the label must fall back to the size of 32 px units.
        QTest::newRow("default") << QByteArray() << Tamo::Units::px(32, ratio) << false;
    }

    void labelSizeAndFamily()
    {
        QFETCH(QByteArray, properties);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        s_warnings.clear();
        std::unique_ptr<QObject> root(make("Tamo.Label { objectName: \"label\"; text: \"Hallo\"; " + properties + " }"));
        QObject *label = child(root.get(), "label");
        QVERIFY(label);
        // Size, weight and family are read from the resolved font, so the test sees what the label
        // draws with and not merely the property that was set.
        const QFont font = label->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.bold(), bold);
        // No family in the configuration: the simulated iPhone's family.
        QCOMPARE(font.family(), QStringLiteral("Helvetica Neue LT Std"));
        QCOMPARE(label->property("color").value<QColor>(), QColor(QStringLiteral("#333333")));
        QCOMPARE(s_warnings, QStringList());
    }

    // A length of -1 stands for a length that is not set, which must give the standard 220 ms.
    void animationDurations_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("duration");
        for (const char *type : {"NumberAnimation", "OpacityAnimator", "ScaleAnimator", "XAnimator", "YAnimator"}) {
            QTest::addRow("%s", type) << QByteArray(type) << -1 << 220;
            // qstrcmp() returns 0 for equal strings, so a length of 0 expects a duration of 0 for
            // NumberAnimation and 1 for the four animators.
            QTest::addRow("%s of length 0", type) << QByteArray(type) << 0 << (qstrcmp(type, "NumberAnimation") ? 1 : 0);
        }
    }

    void animationDurations()
    {
        QFETCH(QByteArray, type);
        QFETCH(int, length);
        QFETCH(int, duration);
        // A negative length leaves the property out of the QML altogether, so the component's own
        // default applies.
        const QByteArray setting = length >= 0 ? "; length: " + QByteArray::number(length) : QByteArray();
        // NumberAnimation has to be told which property it changes, while each animator type
        // already stands for one fixed property.
        const QByteArray property = type == "NumberAnimation" ? "; property: \"x\"" : "";
        // The animation is held in a property of the wrapping Item and is not started; the test
        // reads its settings only. The Rectangle gives it a valid target.
        std::unique_ptr<QObject> root(make("property var animation: Tamo." + type + " { target: box" + property + setting
                                           + " }\nRectangle { id: box }"));
        QVERIFY(root);
        QObject *animation = root->property("animation").value<QObject *>();
        QVERIFY(animation);
        QCOMPARE(animation->property("duration").toInt(), duration);
        QCOMPARE(animation->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutSine);
    }

    // Fades are expected to take 500 ms, whether the page or the stack asks for them; overlay and
    // slide take 300 ms.
    void stackViewTransitions_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("stack");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("duration");
        QTest::newRow("page asks for Fade") << QByteArray("viewTransition: Tamo.ViewTransition.Fade") << QByteArray() << "fade" << 500;
        QTest::newRow("stack fades") << QByteArray() << QByteArray("fadeTransition: true") << "fade" << 500;
        QTest::newRow("page asks for Overlay") << QByteArray("viewTransition: Tamo.ViewTransition.Overlay") << QByteArray() << "overlay" << 300;
        QTest::newRow("default on the desktop") << QByteArray() << QByteArray() << "slide" << 300;
    }

    void stackViewTransitions()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, stack);
        QFETCH(QString, type);
        QFETCH(int, duration);
        s_warnings.clear();
        // The second page is declared as a Component beside the stack, so the stack creates it at
        // the push and its viewTransition is first seen then.
        std::unique_ptr<QObject> root(make("Tamo.StackView { objectName: \"stack\"; anchors.fill: parent; " + stack
                                           + "\n initialItem: Tamo.AbstractPage { identifier: \"first\" } }\n"
                                             "property Component nextComponent: Component {\n"
                                             " Tamo.AbstractPage { identifier: \"second\"; " + page + " } }"));
        QVERIFY(root);
        QObject *view = child(root.get(), "stack");
        QVERIFY(view);
        // The first page has to be on the stack before the push; otherwise the pushed page could
        // be the first one, with no page to make a transition from.
        QTRY_COMPARE(view->property("depth").toInt(), 1);
        QVariant pushed;
        // Functions written in QML take and return QVariant here, so the argument and return types
        // must be given as QVariant for invokeMethod() to find them.
        QVERIFY(QMetaObject::invokeMethod(view, "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QVariant, root->property("nextComponent"))));
        // Type, duration and busy are checked straight after the push, while the transition is
        // still running; only then does the test wait for it to end.
        QCOMPARE(view->property("transitionType").toString(), type);
        QCOMPARE(view->property("transitionDuration").toInt(), duration);
        QVERIFY(view->property("busy").toBool());
        QTRY_VERIFY(!view->property("busy").toBool());
        QCOMPARE(view->property("depth").toInt(), 2);
        QVariant found;
        // The page is looked up by the identifier that its QML sets, which shows that the pushed
        // page stays reachable through the stack.
        QVERIFY(QMetaObject::invokeMethod(view, "findPage", Q_RETURN_ARG(QVariant, found), Q_ARG(QVariant, "second")));
        QVERIFY(found.value<QObject *>());
        QCOMPARE(s_warnings, QStringList());
    }
    void smartImageStates_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withFallback");
        QTest::addColumn<bool>("spinner"); // loading outlasts 220 ms
        QTest::addColumn<QString>("end");  // ready, error or fallback
        QTest::newRow("quick picture") << "/picture.png" << false << false << "ready";
        QTest::newRow("not found") << "/notfound" << false << false << "error";
        // 1500 ms is far beyond the 220 ms after which the spinner is due, which leaves the test
        // time to see it while the image is still loading.
        QTest::newRow("slow, not a picture") << "/delay?ms=1500" << false << true << "error";
        QTest::newRow("slow, with fallback") << "/delay?ms=1500" << true << true << "fallback";
    }

    void smartImageStates()
    {
        QFETCH(QString, path);
        QFETCH(bool, withFallback);
        QFETCH(bool, spinner);
        QFETCH(QString, end);
        const QByteArray fallback = withFallback ? "fallback: \"qrc:/mobilecomponents/img/play.svg\"; fallbackFrame: true" : "";
        std::unique_ptr<QObject> root(make("Tamo.SmartImage { objectName: \"smart\"; width: 200; height: 150; source: \""
                                           + m_server.url(path).toEncoded() + "\"; " + fallback + " }"));
        QObject *image = child(root.get(), "smart");
        QVERIFY(image);
        // No event loop has run since the image was created, so no answer can have been handled
        // yet: loading must be true and the spinner still hidden.
        QCOMPARE(image->property("loading").toBool(), true);
        QVERIFY(!image->property("showsSpinner").toBool());
        if (spinner) {
            QTRY_VERIFY(image->property("showsSpinner").toBool());
            QVERIFY(image->property("loading").toBool());
        }
        QTRY_VERIFY(!image->property("loading").toBool());
        QVERIFY(!image->property("showsSpinner").toBool());
        // The three end states exclude each other. For "fallback", ready and showsError must be
        // false and showsFallback true.
        QCOMPARE(image->property("ready").toBool(), end == QLatin1String("ready"));
        QCOMPARE(image->property("showsError").toBool(), end == QLatin1String("error"));
        QCOMPARE(image->property("showsFallback").toBool(), end == QLatin1String("fallback"));
        if (end == QLatin1String("ready")) {
            // Fades in over the standard 220 ms.
            QTRY_COMPARE(child(image, "image")->property("opacity").toDouble(), 1.0);
        } else if (end == QLatin1String("error")) {
            // The error mark is recognised by its text rather than by an object name, so a change
            // of that character in the component has to be made here too.
            QQuickItem *mark = nullptr;
            for (QQuickItem *i : image->findChildren<QQuickItem *>())
                if (i->property("text").toString() == QStringLiteral("×"))
                    mark = i;
            QVERIFY(mark);
            QCOMPARE(mark->property("color").value<QColor>(), QColor(Qt::red));
            QCOMPARE(mark->property("font").value<QFont>().pixelSize(), 64);
        } else {
            QQuickItem *frame = child<QQuickItem>(image, "fallbackFrame");
            QVERIFY(frame && frame->isVisible());
            // border is a grouped property, so its width is reached through the object that the
            // property holds.
            QVERIFY(frame->property("border").value<QObject *>()->property("width").toDouble() >= 2);
            // The fallback picture loads on its own, possibly after the main image has given up,
            // so its status is polled.
            QTRY_COMPARE(child(child(image, "fallback"), "innerImage")->property("status").toInt(), 1); // Image.Ready
        }
    }

    // The last two rows expect the same message, once with a StackView around the page and once
    // with none.
    void fixedWarnings_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("warning");
        QTest::newRow("ActionBar body that does not load")
            << QByteArray("Tamo.ActionBar { customActionBar: \"qrc:/mobilecomponents/NoSuchBar.qml\" }")
            << "Failed to load ActionBar";
        QTest::newRow("closePopup outside a popup stack")
            << QByteArray("Tamo.StackView { initialItem: Tamo.AbstractPage { Component.onCompleted: closePopup() } }")
            << "The StackView we are in has no method 'closePopup', you can only use this in a popup";
        QTest::newRow("closePopup without a stack")
            << QByteArray("Tamo.AbstractPage { Component.onCompleted: closePopup() }")
            << "The StackView we are in has no method 'closePopup', you can only use this in a popup";
    }

    void fixedWarnings()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, warning);
        s_warnings.clear();
        std::unique_ptr<QObject> root(make(body));
        QVERIFY(root);
        // contains() on the list compares whole messages, so a row must give the complete text.
        // Further warnings beside it do not fail the test, and polling allows for components that
        // load later.
        QTRY_VERIFY(s_warnings.contains(warning));
    }

    void actionBarOnTheDesktop()
    {
        std::unique_ptr<QObject> root(make("Tamo.ActionBar { objectName: \"bar\"; title: \"Produkte\"; hasNavigationDrawer: true; main: true }"));
        QObject *bar = child(root.get(), "bar");
        QVERIFY(bar);
        // The simulated iPhone: a 20-pixel status-bar strip above a 50 dp body.
        const int body = Tamo::Units::dp(50, Tamo::Units::devicePixelRatio());
        // The strip is a fixed 20 pixels while the body follows the pixel ratio: a body of 50
        // pixels gives a bar of 70.
        QCOMPARE(bar->property("height").toDouble(), 20.0 + body);
        // Polled because the title may appear only after the bar itself; the checks below rely on
        // it being there.
        QTRY_VERIFY(child(bar, "actionBarTitle"));
        QCOMPARE(child(bar, "actionBarTitle")->property("text").toString(), QStringLiteral("Produkte"));
        // A main page with a navigation drawer must offer the menu button in place of the back
        // button.
        QVERIFY(child<QQuickItem>(bar, "actionBarMenu")->isVisible());
        QVERIFY(!child<QQuickItem>(bar, "actionBarBack")->isVisible());
        // The bar is known here only as a QObject, so the spy has to name the signal as a string.
        QSignalSpy drawer(bar, SIGNAL(drawer()));
        MobileModules::click(child<QQuickItem>(bar, "actionBarMenu"));
        QCOMPARE(drawer.count(), 1);
    }
};

QTEST_MAIN(TstComponentLibrary)
#include "tst_componentlibrary.moc"
