/*
 * Watches the application's event stream for requests to go back and consumes the input that
 * triggered them.
 */
#include "backbutton.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

BackButton::BackButton(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool BackButton::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Returning true stops delivery, so the target object does not see this press.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
            emit pressed();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const auto key = static_cast<QKeyEvent *>(event);
        // The modifiers must equal Alt exactly: Ctrl+Alt+Left is passed on, while the back key
        // counts with any modifier.
        if (key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier)) {
            emit pressed();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
