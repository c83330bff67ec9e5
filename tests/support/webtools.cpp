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
    QObject *existing = engine->property("_webToolsCollector").value<QObject *>();
    if (existing)
        return existing;
    QQmlComponent component(engine);
    component.setData("import QtQuick 2.15\n"
                      "QtObject {\n"
                      "  property var result\n"
                      "  property int count: 0\n"
                      "  function run(view, code) {\n"
                      "    view.runJavaScript(code, function(value) { result = value; count = count + 1 })\n"
                      "  }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/webtools.qml")));
    QObject *object = component.create();
    if (!object) {
        qWarning() << "WebTools:" << component.errorString();
        return nullptr;
    }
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
    const int before = c->property("count").toInt();
    QMetaObject::invokeMethod(c, "run", Q_ARG(QVariant, QVariant::fromValue(view)), Q_ARG(QVariant, script));
    QElapsedTimer timer;
    timer.start();
    while (c->property("count").toInt() == before && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (c->property("count").toInt() == before)
        return {};
    QVariant value = c->property("result");
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value;
}

bool waitForScript(QObject *view, const QString &script, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (runJavaScript(view, script, 2000).toBool())
            return true;
        QTest::qWait(100);
    }
    return false;
}

bool isShown(const QQuickItem *item)
{
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() < 1.0)
            return false;
    }
    return true;
}

void click(QQuickItem *item)
{
    QVERIFY(item && item->window());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QQuickItem *findItem(QObject *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return qobject_cast<QQuickItem *>(root);
    return root->findChild<QQuickItem *>(objectName);
}

} // namespace WebTools
