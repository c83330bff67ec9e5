/*
 * Lets a C++ test get answers out of a web page as if by a plain call, and find, check and click
 * items of a QML scene. A script goes to a small QML object kept on the view's engine, whose
 * callback stores the answer under the number of the call. runJavaScript waits until that number
 * has an answer or time runs out, and waitForScript repeats it until the answer is true. Waiting
 * processes events, so other handlers of the test can run meanwhile.
 */
#include "webtools.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

namespace WebTools {

namespace {

// A QML object in the view's engine that receives the callback of runJavaScript.
QObject *collector(QObject *view)
{
    QQmlEngine *engine = qmlEngine(view);
    if (!engine)
        return nullptr;
    // One collector serves an engine and is found again through a dynamic property, so answers and
    // abandoned numbers outlive a single call.
    QObject *existing = engine->property("_webToolsCollector").value<QObject *>();
    if (existing)
        return existing;
    QQmlComponent component(engine);
    // Every call has its own number: an answer that comes after its caller gave up is dropped, never
    // taken for the answer of a later call.
    component.setData("import QtQuick 2.15\n"
                      "QtObject {\n"
                      "  property var answers: ({})\n"
                      "  property var abandoned: ({})\n"
                      "  function run(view, code, id) {\n"
                      "    view.runJavaScript(code, function(value) {\n"
                      "      if (abandoned[id]) { delete abandoned[id]; return }\n"
                      "      answers[id] = { value: value }\n"
                      "    })\n"
                      "  }\n"
                      "  function answered(id) { return answers.hasOwnProperty(id) }\n"
                      "  function take(id) { var value = answers[id].value; delete answers[id]; return value }\n"
                      "  function abandon(id) { abandoned[id] = true }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/webtools.qml")));
    QObject *object = component.create();
    if (!object) {
        qWarning() << "WebTools:" << component.errorString();
        return nullptr;
    }
    // The engine owns the collector; the component that made it is local and gone on return.
    object->setParent(engine);
    engine->setProperty("_webToolsCollector", QVariant::fromValue(object));
    return object;
}

} // namespace

QVariant runJavaScript(QObject *view, const QString &script, int timeoutMs)
{
    QObject *c = collector(view);
    if (!c || !view)
        return {};
    static int lastId = 0;
    const int id = ++lastId;
    QMetaObject::invokeMethod(c, "run", Q_ARG(QVariant, QVariant::fromValue(view)), Q_ARG(QVariant, script),
                              Q_ARG(QVariant, id));
    const auto answered = [c, id] {
        QVariant result;
        QMetaObject::invokeMethod(c, "answered", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, id));
        return result.toBool();
    };
    QElapsedTimer timer;
    timer.start();
    // qWait processes events, without which the page's callback could not arrive.
    while (!answered() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    // Asked once more, because the answer may have come during the last wait. No event runs
    // between this check and abandon().
    if (!answered()) {
        QMetaObject::invokeMethod(c, "abandon", Q_ARG(QVariant, id));
        return {};
    }
    QVariant value;
    QMetaObject::invokeMethod(c, "take", Q_RETURN_ARG(QVariant, value), Q_ARG(QVariant, id));
    // Arrays and objects can arrive wrapped in a QJSValue; callers get plain variants.
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value;
}

bool waitForScript(QObject *view, const QString &script, int timeoutMs)
{
    // A condition the document cannot evaluate yet (an element not parsed, a function not defined)
    // is not yet true; it must not throw into the page's console either.
    const QString guarded = QStringLiteral("(function () { try { return !!(%1\n); } catch (e) { return false; } })()")
                                .arg(script);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // One try may take 2 s, so the whole wait can pass timeoutMs by about that much.
        if (runJavaScript(view, guarded, 2000).toBool())
            return true;
        QTest::qWait(100);
    }
    return false;
}

bool isShown(const QQuickItem *item)
{
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    // isVisible() already includes the ancestors, but opacity() is the item's own: a parent at 0.5
    // makes an opaque child count as not shown.
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() < 1.0)
            return false;
    }
    return true;
}

void click(QQuickItem *item)
{
    // QVERIFY leaves only this function; the calling test runs on, marked as failed.
    QVERIFY(item && item->window());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QQuickItem *findItem(QObject *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    // findChild looks at descendants only, so the root is compared first.
    if (root->objectName() == objectName)
        return qobject_cast<QQuickItem *>(root);
    return root->findChild<QQuickItem *>(objectName);
}

} // namespace WebTools
