/*
 * Builds the QML windows that replace native dialogs. Creation is split in two so that the
 * caller's callback can set properties between the making of the object and the completion of its
 * bindings.
 */
#include "fallbackwindow.h"

#include <QCursor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace Tamo::MobileComponents {

QQuickWindow *createFallbackWindow(QObject *dialog, const QUrl &file, const char *kind,
                                   const std::function<void(QQuickWindow *)> &prepare)
{
    QQmlEngine *engine = qmlEngine(dialog);
    if (!engine) {
        qCritical("Failed to load %s fallback QML: the object was not made by a QML engine", kind);
        return nullptr;
    }
    QQmlComponent component(engine, file);
    // The component must be ready at once: nothing here waits for a load still in progress, which
    // counts as a failure.
    if (!component.isReady()) {
        qCritical("Failed to load %s fallback QML %s", kind, qPrintable(component.errorString()));
        return nullptr;
    }
    QQmlContext *context = qmlContext(dialog);
    QObject *object = component.beginCreate(context ? context : engine->rootContext());
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        if (object) {
            // A begun creation has to be completed before the unwanted object is deleted.
            component.completeCreate();
            delete object;
        }
        qCritical("Failed to create item from %s fallback QML", kind);
        return nullptr;
    }
    // The dialog object releases the window, never the engine.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Shown only once it is in place.
    window->setVisible(false);
    prepare(window);
    component.completeCreate();
    // Comes after completion, when bindings have given the window its width and height.
    centreOnCursor(window);
    return window;
}

void centreOnCursor(QQuickWindow *window)
{
    const QPoint cursor = QCursor::pos();
    // With the cursor at x 1000 and a width of 400, the left edge lands at 800.
    window->setX(cursor.x() - window->width() / 2);
    window->setY(cursor.y() - window->height() / 2);
}

} // namespace Tamo::MobileComponents
