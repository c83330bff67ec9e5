/*
 * Puts the real application window under test control and reads, clicks and evaluates its QML. A
 * test calls showWindow() first, since lookups and clicks go through m_view and m_root, which are
 * null until then. openDownload() and openRemove() hand a Kivo to a dialog, and closeAll() brings
 * the window back to rest between cases. Message recording is separate and sees only what is
 * logged after recordQmlProblems(). The checks inside the helpers end only the helper when they
 * fail, so the calling test runs on with the failure recorded.
 */
#pragma once

// The main window of the application for tests of its dialogs: shown, found by object names
// through popups and repeaters, clicked as a user clicks. Script errors of the application's QML
// are collected in qmlProblems().

#include "kivo.h"
#include "networkstatus.h"
#include "startup.h"

#include <QDir>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

// A static inside an inline function is one list for the whole program, although the header may be
// included in several sources. It only grows here; a test that wants the problems of one case
// clears it through the reference.
inline QStringList &qmlProblems()
{
    static QStringList problems;
    return problems;
}

inline QtMessageHandler &previousMessageHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void recordingMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A warning such as "qrc:/qml/Main.qml:12: TypeError" is kept; debug and info output, or a
    // warning without that path, is only passed on.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:/qml/")))
        qmlProblems() << message;
    if (previousMessageHandler())
        previousMessageHandler()(type, context, message);
}

// Installs the recorder above the default handler (the application's own is silent).
inline void recordQmlProblems()
{
    // The reset makes the default handler the predecessor that the next line stores. It also lets
    // a second call work: otherwise the recorder would become its own predecessor and call itself
    // without end.
    qInstallMessageHandler(nullptr);
    previousMessageHandler() = qInstallMessageHandler(recordingMessageHandler);
}

class DialogWindow : public QObject
{
protected:
    QQuickView *m_view = nullptr;
    QQuickItem *m_root = nullptr;

    QObject *find(const char *name) const
    {
        // findChild() follows object parents only. The result is null for an unknown name, so
        // callers that read a property at once need a name that exists.
        QObject *object = m_root->findChild<QObject *>(QLatin1String(name));
        if (!object)
            qWarning("no object named %s", name);
        return object;
    }

    // An item of a popup by object name, through its visual children too (rows of a repeater have
    // no object parent).
    static QQuickItem *findItemIn(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        // Depth first, and the first match wins: if rows of a repeater share a name, the first
        // row's item is returned.
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = findItemIn(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *popupItem(const char *popup) const
    {
        // A popup is not an item itself, so the visual search has to start at its contentItem.
        QObject *object = find(popup);
        return object ? object->property("contentItem").value<QQuickItem *>() : nullptr;
    }

    QQuickItem *dialogItem(const QString &name, const char *popup = "kivoDownload") const
    {
        return findItemIn(popupItem(popup), name);
    }

    QVariant dialogValue(const QString &name, const char *property, const char *popup = "kivoDownload") const
    {
        QQuickItem *item = dialogItem(name, popup);
        if (!item) {
            qWarning() << "no dialog item" << name;
            return {};
        }
        return item->property(property);
    }

    QVariant eval(const QString &js) const
    {
        // With the root's context and the root as scope, the script can use the ids of the main
        // QML file.
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        // Script arrays and objects arrive as QJSValue; toVariant() makes lists and maps of them
        // that a test can compare.
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QTRY_VERIFY(item->isVisible() && item->width() > 0);
        QTest::qWait(50); // positioners lay out on the next frame
        // mouseClick() wants window coordinates: an item of 100 by 40 at (20, 30) is clicked at
        // (70, 50).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void clickDialog(const QString &name, const char *popup = "kivoDownload") { click(dialogItem(name, popup)); }

    void setWidth(int width)
    {
        m_view->resize(width, 800);
        QTRY_COMPARE(m_root->width(), qreal(width));
    }

    // The window, shown and active, offline by the manual switch: no sign-in starts.
    void showWindow()
    {
        m_view = new QQuickView();
        ZelkoApp::viewSetup(m_view);
        // A quit from the QML would otherwise end the test run.
        QObject::disconnect(m_view->engine(), &QQmlEngine::quit, nullptr, nullptr);
        auto status = ZelkoApp::processObjects().networkStatus;
        // The switch can only be toggled, so an offline state that is already set must be left
        // alone.
        if (!status->forceOffline())
            status->toggleForceOffline();
        m_view->showNormal();
        m_view->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view));
        m_root = m_view->rootObject();
        QVERIFY(m_root);
        QTRY_COMPARE(m_root->width(), 1280.0);
    }

    // Closes what a case left open.
    void closeAll()
    {
        eval(QStringLiteral("kivoDownload.close(); kivoRemove.close(); errorPopup.close(); stackView.pop(null)"));
        // A popup stays visible until its exit transition ends, so each close is waited for.
        QTRY_VERIFY(!downloadOpen());
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QTRY_VERIFY(!errorShown());
        QTRY_COMPARE(find("stackView")->property("busy").toBool(), false);
        // Cleared only after the dialogs are hidden. Opening the same Kivo again then counts as a
        // change, which setting an equal value would not.
        eval(QStringLiteral("kivoDownload.kivoData = null; kivoRemove.kivoData = null"));
    }

    void openDownload(ZelkoApp::Kivo *kivo)
    {
        QObject *dialog = find("kivoDownload");
        // The value is wrapped as QObject pointer, the type QML knows, and set before opening so
        // that the dialog opens with its data.
        dialog->setProperty("kivoData", QVariant::fromValue<QObject *>(kivo));
        QMetaObject::invokeMethod(dialog, "open");
        // Unlike visible, opened turns true only after the enter transition, when items no longer
        // move under a click.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(dialogItem(QStringLiteral("packageRows")));
    }

    void openRemove(ZelkoApp::Kivo *kivo)
    {
        QObject *dialog = find("kivoRemove");
        dialog->setProperty("kivoData", QVariant::fromValue<QObject *>(kivo));
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
    }

    bool downloadOpen() const { return find("kivoDownload")->property("visible").toBool(); }
    bool errorShown() const { return find("errorPopup")->property("visible").toBool(); }

    void closeError()
    {
        QMetaObject::invokeMethod(find("errorPopup"), "close");
        QTRY_VERIFY(!errorShown());
    }

    void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/productdialogs/screenshots");
        QDir().mkpath(folder);
        QTest::qWait(400); // the progress animation settles
        const QImage shot = m_view->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};
