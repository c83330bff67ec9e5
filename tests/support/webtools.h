#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

class QQmlEngine;
class QQuickWindow;

// Small helpers for tests that drive web-engine views inside a QML scene.
namespace WebTools {

// Runs script in the page of a WebEngineView and waits for its result (invalid on time-out).
QVariant runJavaScript(QObject *view, const QString &script, int timeoutMs = 10000);

// Waits until the expression script evaluates to true in the view's page; one that throws counts as not yet.
bool waitForScript(QObject *view, const QString &script, int timeoutMs = 20000);

// A visible item that takes input: visible, of non-zero size, and fully opaque along its ancestors.
bool isShown(const QQuickItem *item);

// Clicks the centre of item in its window.
void click(QQuickItem *item);

QQuickItem *findItem(QObject *root, const QString &objectName);

} // namespace WebTools
