// Message box and date picker: their stand-in windows, every way of ending one, and the
// objects' life around them.

#include "datepickerbase.h"
#include "messageboxbase.h"
#include "mobilecomponents.h"
#include "modules.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using Tamo::MobileComponents::DatePickerBase;
using Tamo::MobileComponents::MessageBoxBase;
using MobileModules::click;
using MobileModules::item;

namespace {

// The outcome signals of a message box in the order they came.
class Outcomes : public QObject
{
public:
    // The box is the parent, so the recorder goes away with it. A test must not touch the log once
    // the box is deleted.
    explicit Outcomes(MessageBoxBase *box)
        : QObject(box)
    {
        // Builds one slot per signal. The lambda keeps a pointer to the name, which is fine for
        // string literals because they live as long as the program.
        const auto add = [this](const char *name) { return [this, name] { log.append(QString::fromLatin1(name)); }; };
        connect(box, &MessageBoxBase::accepted, this, add("accepted"));
        connect(box, &MessageBoxBase::rejected, this, add("rejected"));
        connect(box, &MessageBoxBase::additional, this, add("additional"));
        connect(box, &MessageBoxBase::canceled, this, add("canceled"));
        connect(box, &MessageBoxBase::closed, this, add("closed"));
    }
    // Tests compare the whole list, so a missing, doubled or misplaced signal fails them. A normal
    // ending leaves two entries, such as "accepted", "closed".
    QStringList log;
};

// Counts visible Quick windows that are not a QQuickView. The test's own view is one, so the
// number covers dialog windows and is 0 between tests.
int openWindows()
{
    int n = 0;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows)
        n += w->isVisible() && qobject_cast<QQuickWindow *>(w) && !qobject_cast<QQuickView *>(w);
    return n;
}

// Asks the X server's window to close as a window manager does; false when no such window is shown.
bool windowManagerClose(const QString &title)
{
    QProcess helper;
    // The close comes from a separate process, as it would from a window manager. Waiting for that
    // process runs no event loop here, so the dialog reacts only once the caller processes events
    // again.
    helper.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BRISA_SOURCE_DIR "/tests/support/xwindow.py"),
                                                      QStringLiteral("close"), title});
    return helper.waitForFinished(30000) && helper.exitCode() == 0;
}

// Closes the window as a window manager does until `closed` holds. Under load the X server
// sometimes drops a close that crosses the window's first activation; a window that closed
// is no longer shown, so it never gets a second one.
bool closeByWindowManager(const QString &title, const std::function<bool()> &closed)
{
    // At most five attempts, each followed by up to 4 seconds in which events are processed and
    // `closed` is polled.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt)
            qInfo("the window manager's close is sent again (attempt %d)", attempt + 1);
        // A failing helper can simply mean that the window has gone since the last attempt, so
        // `closed` decides whether this is a success.
        if (!windowManagerClose(title))
            return closed();
        if (QTest::qWaitFor(closed, 4000))
            return true;
    }
    return false;
}

} // namespace

// Each test builds its dialogs from QML in the engine of one shared view, shows them, drives their
// windows with clicks, keys or closes, and checks the dialog object afterwards. The windows are
// created by the dialogs, so tests fetch them with window() after showing. A test has to end with
// its windows closed, because cleanup() waits for that.
class TstDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    QQmlEngine *engine() { return m_view->engine(); }

    // Takes the property lines of a MessageBox and returns an object without a parent, which the
    // caller must delete. The result is null if the QML fails to load or the object is of another
    // type.
    MessageBoxBase *messageBox(const QByteArray &body)
    {
        QObject *o = MobileModules::create(engine(), "import hollin.Mobile 1.0\nMessageBox {\n" + body + "\n}\n");
        return qobject_cast<MessageBoxBase *>(o);
    }

    // The counterpart of messageBox() for date pickers, with the same ownership and null result;
    // it imports version 1.4 of the module.
    DatePickerBase *datePicker(const QByteArray &body)
    {
        QObject *o = MobileModules::create(engine(), "import hollin.Mobile 1.4\nDatePicker {\n" + body + "\n}\n");
        return qobject_cast<DatePickerBase *>(o);
    }

    // Does not show the window itself: the dialog's show() must have run before. It waits for
    // exposure and then for activation, since key presses need an active window to reach their
    // focus item. A null window gives false.
    static bool showAndWait(QQuickWindow *window)
    {
        if (!window || !QTest::qWaitForWindowExposed(window, 20000))
            return false;
        window->requestActivate();
        return QTest::qWaitForWindowActive(window, 20000);
    }

private slots:
    void initTestCase()
    {
        MobileModules::registerAll();
        m_view = std::make_unique<QQuickView>();
        Tamo::MobileComponents::setupView(m_view.get(), nullptr);
    }

    // Runs after each test function and each data row. A window takes a moment to close after the
    // final key press, hence the polling; one left open fails here instead of disturbing the next
    // test.
    void cleanup() { QTRY_COMPARE(openWindows(), 0); }

    void singleButtonForm()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox("title: \"Hinweis\"; acceptButton: \"Ja\""));
        QVERIFY(box);
        QCOMPARE(box->rejectButton(), QStringLiteral("Schließen"));
        QSignalSpy reject(box.get(), &MessageBoxBase::rejectButtonChanged);
        QSignalSpy button(box.get(), &MessageBoxBase::buttonChanged);
        QSignalSpy accept(box.get(), &MessageBoxBase::acceptButtonChanged);

        // Set through the property system, as QML would do it. The single-button form uses the
        // reject button: its text becomes the new one and the accept text "Ja" is emptied, so each
        // of the three signals fires once.
        box->setProperty("button", QStringLiteral("Verstanden"));
        QCOMPARE(box->button(), QStringLiteral("Verstanden"));
        QCOMPARE(box->rejectButton(), QStringLiteral("Verstanden"));
        QVERIFY(box->acceptButton().isEmpty());
        QCOMPARE(reject.count(), 1);
        QCOMPARE(button.count(), 1);
        QCOMPARE(accept.count(), 1);
        // The same text again changes nothing.
        box->setButton(QStringLiteral("Verstanden"));
        // Still one signal from each of the three spies.
        QCOMPARE(reject.count() + button.count() + accept.count(), 3);

        box->show();
        QVERIFY(showAndWait(box->window()));
        QVERIFY(item(box->window(), "button:Verstanden")->isVisible());
        // Buttons carry the object name "button:" plus their text, so the prefix finds them
        // whatever they say. Hidden ones may exist; just one may be visible.
        int shown = 0;
        for (QQuickItem *i : box->window()->findChildren<QQuickItem *>())
            shown += i->objectName().startsWith(QLatin1String("button:")) && i->isVisible();
        QCOMPARE(shown, 1);
        QCOMPARE(box->window()->title(), QStringLiteral("Hinweis"));
        QTest::keyClick(box->window(), Qt::Key_Escape);
        QTRY_VERIFY(!box->visible());
    }

    // `how` is a small script: "click:" with a button's text, "key:" with key names separated by
    // commas, or "wm" for a close from outside. `withAccept` tells whether the box has an accept
    // button.
    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("withAccept");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("click accept") << "click:Ja" << true << "accepted";
        QTest::newRow("click reject") << "click:Nein" << true << "rejected";
        QTest::newRow("click additional") << "click:Später" << true << "additional";
        QTest::newRow("Return with accept") << "key:return" << true << "accepted";
        // With no accept button, the Enter key must trigger the reject button.
        QTest::newRow("Enter without accept") << "key:enter" << false << "rejected";
        QTest::newRow("letter of accept") << "key:j" << true << "accepted";
        QTest::newRow("letter of reject") << "key:n" << true << "rejected";
        QTest::newRow("letter of additional") << "key:s" << true << "additional";
        // No button text starts with x, so that key must leave the box open; the Escape after it
        // then gives the one outcome, canceled.
        QTest::newRow("letter of no button") << "key:x,escape" << true << "canceled";
        QTest::newRow("Escape") << "key:escape" << true << "canceled";
        QTest::newRow("window manager") << "wm" << true << "canceled";
    }

    void endings()
    {
        QFETCH(QString, how);
        QFETCH(bool, withAccept);
        QFETCH(QString, outcome);

        // An empty accept text stands for a box without that button.
        std::unique_ptr<MessageBoxBase> box(messageBox(
            QByteArray("text: \"Vor dem Schließen speichern?\"; rejectButton: \"Nein\"; "
                       "additionalButton: \"Später\"; acceptButton: \"")
            + (withAccept ? "Ja" : "") + "\""));
        QVERIFY(box);
        auto *outcomes = new Outcomes(box.get());
        // A title of its own, so that a window manager's close cannot reach an earlier window.
        box->setTitle(QStringLiteral("Speichern: ") + QLatin1String(QTest::currentDataTag()));
        QSignalSpy visible(box.get(), &MessageBoxBase::visibleChanged);
        box->show();
        // The window is deleted some time after the box closes. The QPointer turns null then,
        // which the test both guards against and waits for.
        QPointer<QQuickWindow> window = box->window();
        QVERIFY(showAndWait(window));
        QVERIFY(box->visible());

        if (how.startsWith(QLatin1String("click:"))) {
            // mid(6) drops "click:", so "click:Ja" looks for the item "button:Ja".
            click(item(window, QStringLiteral("button:") + how.mid(6)));
        } else if (how == QLatin1String("wm")) {
            QVERIFY(closeByWindowManager(box->title(), [&] { return !box->visible(); }));
        } else {
            // mid(4) drops "key:", so "key:x,escape" gives the two keys x and escape, pressed in
            // this order. A name that is none of the three special ones is typed as its first
            // character.
            for (const QString &key : how.mid(4).split(QLatin1Char(','))) {
                if (key == QLatin1String("escape"))
                    QTest::keyClick(window, Qt::Key_Escape);
                else if (key == QLatin1String("return"))
                    QTest::keyClick(window, Qt::Key_Return);
                else if (key == QLatin1String("enter"))
                    QTest::keyClick(window, Qt::Key_Enter);
                else
                    QTest::keyClick(window, key.at(0).toLatin1());
            }
        }
        // The window closing itself at the same moment (or the window manager closing it) adds nothing.
        if (window)
            window->close();
        // One outcome, then closed, and nothing else, whichever way the box was ended.
        QTRY_COMPARE(outcomes->log, QStringList({outcome, QStringLiteral("closed")}));
        QVERIFY(!box->visible());
        // One change for showing and one for hiding; the extra close above must not add a third.
        QCOMPARE(visible.count(), 2);
        // The box lets go of its window at once, while the window object itself may live a little
        // longer and is therefore polled.
        QVERIFY(!box->window());
        QTRY_VERIFY(!window);
        // Checked again now that the window is destroyed, because its destruction must not produce
        // a late signal.
        QCOMPARE(outcomes->log.size(), 2);

        // The next show() opens a fresh window with its own outcome.
        box->show();
        QVERIFY(showAndWait(box->window()));
        QTest::keyClick(box->window(), Qt::Key_Escape);
        // mid(2) skips the two entries of the first showing.
        QTRY_COMPARE(outcomes->log.mid(2), QStringList({"canceled", "closed"}));
    }

    void reopenedFromItsOutcome()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox("text: \"Nochmal?\"; acceptButton: \"Ja\""));
        auto *outcomes = new Outcomes(box.get());
        bool reopen = true;
        // exchange() hands back true the first time and false from then on, so the box reopens
        // once. Without this the closing of the second window would open a third. The recorder was
        // connected earlier, so it logs closed before show() is called from here.
        connect(box.get(), &MessageBoxBase::closed, this, [&] {
            if (std::exchange(reopen, false))
                box->show();
        });
        box->show();
        QPointer<QQuickWindow> first = box->window();
        QVERIFY(showAndWait(first));
        click(item(first, QStringLiteral("button:Ja")));
        first->close(); // a late close of the first window must not end the second
        QTRY_VERIFY(!first);
        QCOMPARE(outcomes->log, QStringList({"accepted", "closed"}));
        // The first window has gone, yet the box is visible because it already belongs to the
        // second one.
        QVERIFY(box->visible());
        QQuickWindow *second = box->window();
        QVERIFY(showAndWait(second));
        QTest::keyClick(second, Qt::Key_Escape);
        // Each window adds its own pair; the late close of the first must not have put a canceled
        // in between.
        QTRY_COMPARE(outcomes->log, QStringList({"accepted", "closed", "canceled", "closed"}));
    }

    void textsArePlain()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox(
            "title: \"<b>A</b><br><br>B\"; text: \"<i>x</i><br><br><br>y\"; rejectButton: \"<u>N</u><br>ein\""));
        QVERIFY(box);
        box->show();
        QQuickWindow *window = box->window();
        QVERIFY(showAndWait(window));
        // A window title shows no markup, so the text must arrive there unchanged, tags included.
        QCOMPARE(window->title(), QStringLiteral("<b>A</b><br><br>B"));
        // Markup would give several lines; as plain text every one stays on one line.
        for (const char *name : {"title", "text"}) {
            QQuickItem *text = item(window, QString::fromLatin1(name));
            QVERIFY(text);
            QCOMPARE(text->property("lineCount").toInt(), 1);
            QVERIFY(text->property("text").toString().contains(QLatin1String("<br>")));
        }
        // The object name is made from the raw button text, so the tags are part of the name to
        // look for.
        QQuickItem *button = item(window, QStringLiteral("button:<u>N</u><br>ein"));
        QVERIFY(button);
        // The label is the button's first child item; the test depends on that order in the QML.
        QQuickItem *label = button->childItems().value(0);
        QCOMPARE(label->property("lineCount").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
    }

    void visibleFalseKeepsTheBoxOpen()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox("text: \"Offen\""));
        QVERIFY(box);
        box->setProperty("visible", true);
        QVERIFY(showAndWait(box->window()));
        // Has to be announced before the call that logs it. The test also fails if the message
        // does not come, so this line checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, "You cannot programmatically hide a message box");
        box->setProperty("visible", false);
        // Neither the property nor the window may have changed: a message box ends through an
        // answer from the user, not by being hidden.
        QVERIFY(box->visible());
        QVERIFY(box->window() && box->window()->isVisible());
        // Ends the box in the permitted way, so that cleanup() finds no open window.
        QTest::keyClick(box->window(), Qt::Key_Escape);
    }

    void nonCancelableHasNoCloseButton()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox("text: \"Pflicht\"; cancelable: false"));
        QVERIFY(box);
        auto *outcomes = new Outcomes(box.get());
        box->show();
        QQuickWindow *window = box->window();
        QVERIFY(showAndWait(window));
        // CustomizeWindowHint switches off the default decorations, so the title has to be asked
        // for explicitly and the missing close hint takes effect.
        QVERIFY(!window->flags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(window->flags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(window->flags().testFlag(Qt::WindowTitleHint));
        QCOMPARE(window->modality(), Qt::ApplicationModal);
        // Being non-cancelable removes the close button only; Escape still ends the box as
        // canceled.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(outcomes->log, QStringList({"canceled", "closed"}));

        std::unique_ptr<MessageBoxBase> cancelable(messageBox("text: \"Frei\""));
        cancelable->show();
        QVERIFY(showAndWait(cancelable->window()));
        // Two forms are accepted: the close button is requested explicitly, or the flags are not
        // customised and the window gets its default decorations.
        QVERIFY(cancelable->window()->flags().testFlag(Qt::WindowCloseButtonHint) ||
                !cancelable->window()->flags().testFlag(Qt::CustomizeWindowHint));
        QTest::keyClick(cancelable->window(), Qt::Key_Escape);
    }

    void twoShowsOpenOneWindow()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox("text: \"Einmal\""));
        QSignalSpy visible(box.get(), &MessageBoxBase::visibleChanged);
        box->show();
        QQuickWindow *first = box->window();
        // Showing an open box again must neither replace the window nor signal a change.
        box->show();
        QCOMPARE(box->window(), first);
        QCOMPARE(visible.count(), 1);
        QVERIFY(showAndWait(first));
        QCOMPARE(openWindows(), 1);
        QTest::keyClick(first, Qt::Key_Escape);

        std::unique_ptr<DatePickerBase> picker(datePicker(""));
        QSignalSpy pickerVisible(picker.get(), &DatePickerBase::visibleChanged);
        picker->show();
        QQuickWindow *pickerWindow = picker->window();
        // For the picker, show() and setting visible to true must lead to the same window, so the
        // second call has no effect.
        picker->setVisible(true);
        QCOMPARE(picker->window(), pickerWindow);
        QCOMPARE(pickerVisible.count(), 1);
        QVERIFY(showAndWait(pickerWindow));
        QCOMPARE(openWindows(), 1);
        // Unlike a message box, a picker may be hidden by the program. visible is false as soon as
        // hide() returns, which is the second change after the one for showing.
        picker->hide();
        QVERIFY(!picker->visible());
        QCOMPARE(pickerVisible.count(), 2);
    }

    void centredOnTheCursor()
    {
        QCursor::setPos(700, 500);
        // Moving the pointer goes through the window system, so the test waits until the new
        // position is reported before the box reads it.
        QTRY_COMPARE(QCursor::pos(), QPoint(700, 500));
        std::unique_ptr<MessageBoxBase> box(messageBox("text: \"Mitte\""));
        box->show();
        QQuickWindow *window = box->window();
        QVERIFY(showAndWait(window));
        // Halving whole pixels can lose half a pixel, hence the tolerance of 1. A window 301 wide
        // at x 550 has its computed centre at 550 + 150 = 700.
        QVERIFY(qAbs(window->x() + window->width() / 2 - 700) <= 1);
        QVERIFY(qAbs(window->y() + window->height() / 2 - 500) <= 1);
        QTest::keyClick(window, Qt::Key_Escape);
    }

    void withoutEngineNothingShows()
    {
        // Created directly in C++, so no QML engine belongs to the box and its window cannot be
        // loaded. show() must then log the error and leave the box hidden, with no window and no
        // signals.
        MessageBoxBase box;
        auto *outcomes = new Outcomes(&box);
        QSignalSpy visible(&box, &MessageBoxBase::visibleChanged);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to load MessageBox fallback QML"));
        box.show();
        QVERIFY(!box.visible());
        QVERIFY(!box.window());
        QCOMPARE(visible.count(), 0);
        QVERIFY(outcomes->log.isEmpty());

        DatePickerBase picker;
        QSignalSpy pickerVisible(&picker, &DatePickerBase::visibleChanged);
        // Only the start of the message is fixed, since the rest may carry details of the failure.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Failed to load DatePicker fallback QML"));
        picker.setVisible(true);
        QVERIFY(!picker.visible());
        QCOMPARE(pickerVisible.count(), 0);
    }

    void destroyedWhileOpen()
    {
        // Held as a plain pointer because the test deletes the box itself while its window is
        // open.
        MessageBoxBase *box = messageBox("text: \"Weg\"");
        box->show();
        QPointer<QQuickWindow> window = box->window();
        QVERIFY(showAndWait(window));
        delete box;
        // The window must not reach the deleted box, and goes away with it.
        if (window)
            window->close();
        QTRY_VERIFY(!window);

        DatePickerBase *picker = datePicker("type: DatePicker.DateAndTimePicker");
        picker->show();
        QPointer<QQuickWindow> pickerWindow = picker->window();
        QVERIFY(showAndWait(pickerWindow));
        delete picker;
        // Calls the window's accepted by name, as if the user had confirmed after the picker was
        // deleted; nothing may reach the picker any more.
        if (pickerWindow)
            QMetaObject::invokeMethod(pickerWindow, "accepted");
        QTRY_VERIFY(!pickerWindow);
    }

    void destroyedByItsOwnOutcome()
    {
        // Nothing else owns this box: the accepted handler below deletes it, and the QPointer
        // shows when that has happened.
        QPointer<MessageBoxBase> box = messageBox("acceptButton: \"Ja\"");
        bool closed = false;
        connect(box, &MessageBoxBase::closed, this, [&] { closed = true; });
        // The box is deleted in the middle of its own signal. After emitting an outcome it must
        // therefore check that it still exists before it goes on, and closed must not follow.
        connect(box, &MessageBoxBase::accepted, this, [&] { delete box.data(); });
        box->show();
        QPointer<QQuickWindow> window = box->window();
        QVERIFY(showAndWait(window));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!box);
        QVERIFY(!closed);
        // The window has lost its box without the usual ending and must still be destroyed.
        QTRY_VERIFY(!window);
    }

    void acceptWithoutChangeKeepsTheDate()
    {
        // The seconds and milliseconds matter: a date put together again from hours and minutes
        // would be 14:35:00 and would no longer equal 14:35:12.250.
        const QDateTime start(QDate(2026, 3, 10), QTime(14, 35, 12, 250));
        std::unique_ptr<DatePickerBase> picker(datePicker("type: DatePicker.DateAndTimePicker"));
        picker->setDate(start);
        QSignalSpy changed(picker.get(), &DatePickerBase::dateChanged);
        picker->show();
        QVERIFY(showAndWait(picker->window()));
        click(item(picker->window(), QStringLiteral("button:OK")));
        QTRY_VERIFY(!picker->visible());
        // OK without a change must not count as a new date, so no signal is expected.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(picker->date(), start);
        QVERIFY(!picker->visible());
        QVERIFY(!picker->window());
    }

    void dayClickKeepsTheTime()
    {
        const QDateTime start(QDate(2026, 3, 10), QTime(14, 35));
        std::unique_ptr<DatePickerBase> picker(datePicker("type: DatePicker.DateAndTimePicker"));
        picker->setDate(start);
        picker->show();
        QQuickWindow *window = picker->window();
        QVERIFY(showAndWait(window));
        QQuickItem *calendar = item(window, QStringLiteral("calendar"));
        QVERIFY(calendar);
        // Sends the calendar's clicked with midnight of 17 April. The picker may take only the day
        // from it, so 10 March 14:35 has to become 17 April 14:35 and not 00:00.
        QVERIFY(QMetaObject::invokeMethod(calendar, "clicked", Q_ARG(QDateTime, QDateTime(QDate(2026, 4, 17)))));
        // Starts after the day was chosen, so the count covers what OK does.
        QSignalSpy changed(picker.get(), &DatePickerBase::dateChanged);
        click(item(window, QStringLiteral("button:OK")));
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(picker->date(), QDateTime(QDate(2026, 4, 17), QTime(14, 35)));

        // The same with a real click into the lower half of the month grid.
        picker->show();
        window = picker->window();
        QVERIFY(showAndWait(window));
        calendar = item(window, QStringLiteral("calendar"));
        // The middle of the width and three quarters of the height lie among the day cells, below
        // the calendar's header. The exact day depends on the layout, so it is read from the
        // calendar afterwards.
        const QPointF cell = calendar->mapToScene(QPointF(calendar->width() * 0.5, calendar->height() * 0.75));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, cell.toPoint());
        // Read before OK is clicked, because the calendar goes away with the window.
        const QDate chosen = calendar->property("selectedDate").toDate();
        QVERIFY(chosen.isValid());
        // A click that missed would leave the earlier day selected and make the final comparison
        // meaningless.
        QVERIFY(chosen != QDate(2026, 4, 17));
        click(item(window, QStringLiteral("button:OK")));
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(picker->date(), QDateTime(chosen, QTime(14, 35)));
    }

    void timeSpinBoxes()
    {
        std::unique_ptr<DatePickerBase> picker(datePicker("type: DatePicker.TimePicker"));
        picker->setDate(QDateTime(QDate(2026, 3, 10), QTime(9, 5)));
        picker->show();
        QQuickWindow *window = picker->window();
        QVERIFY(showAndWait(window));
        QQuickItem *hours = item(window, QStringLiteral("hours"));
        QQuickItem *minutes = item(window, QStringLiteral("minutes"));
        QVERIFY(hours && minutes);
        // The spin boxes pad with a prefix: 9 and 5 are shown as 09 and 05.
        QCOMPARE(hours->property("prefix").toString(), QStringLiteral("0"));
        QCOMPARE(minutes->property("prefix").toString(), QStringLiteral("0"));
        QCOMPARE(hours->property("maximumValue").toInt(), 23);
        QCOMPARE(minutes->property("maximumValue").toInt(), 59);
        hours->setProperty("value", 18);
        minutes->setProperty("value", 42);
        // From 10 on no padding is needed, so 18 must have an empty prefix and not read 018.
        QCOMPARE(hours->property("prefix").toString(), QString());
        click(item(window, QStringLiteral("button:OK")));
        QTRY_COMPARE(picker->date(), QDateTime(QDate(2026, 3, 10), QTime(18, 42)));
    }

    void rejectAndCloseKeepTheDate_data()
    {
        QTest::addColumn<bool>("byWindowManager");
        QTest::newRow("Abbrechen") << false;
        QTest::newRow("window manager") << true;
    }

    void rejectAndCloseKeepTheDate()
    {
        QFETCH(bool, byWindowManager);
        const QDateTime start(QDate(2026, 3, 10), QTime(8, 0));
        std::unique_ptr<DatePickerBase> picker(datePicker("type: DatePicker.DateAndTimePicker"));
        // A title of its own, so that the window manager's close cannot reach an earlier window.
        const QString title = QStringLiteral("Termin ") + QLatin1String(QTest::currentDataTag());
        picker->setTitle(title);
        picker->setDate(start);
        QSignalSpy changed(picker.get(), &DatePickerBase::dateChanged);
        picker->show();
        QQuickWindow *window = picker->window();
        QVERIFY(showAndWait(window));
        // Changes the hours first, so that a discarded edit can be told from none: if it leaked
        // through, the date would say 11:00 instead of 08:00.
        item(window, QStringLiteral("hours"))->setProperty("value", 11);
        if (byWindowManager)
            QVERIFY(closeByWindowManager(title, [&] { return !picker->visible(); }));
        else
            click(item(window, QStringLiteral("button:Abbrechen")));
        QTRY_VERIFY_WITH_TIMEOUT(!picker->visible(), 20000);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(picker->date(), start);
    }

    // An invalid QDateTime stands for a limit that is not set.
    void limits_data()
    {
        QTest::addColumn<QDateTime>("minimum");
        QTest::addColumn<QDateTime>("maximum");
        QTest::newRow("both") << QDateTime(QDate(2026, 1, 5)) << QDateTime(QDate(2026, 2, 20));
        QTest::newRow("minimum only") << QDateTime(QDate(2025, 12, 1)) << QDateTime();
        QTest::newRow("neither") << QDateTime() << QDateTime();
    }

    void limits()
    {
        QFETCH(QDateTime, minimum);
        QFETCH(QDateTime, maximum);
        std::unique_ptr<DatePickerBase> picker(datePicker(""));
        // 20 January 2026 lies within the limits of each row, so no limit has to move the date.
        picker->setDate(QDateTime(QDate(2026, 1, 20), QTime(10, 0)));
        picker->setMinimumDate(minimum);
        picker->setMaximumDate(maximum);
        picker->show();
        QQuickWindow *window = picker->window();
        QVERIFY(showAndWait(window));
        QQuickItem *calendar = item(window, QStringLiteral("calendar"));
        const QDate shownMin = calendar->property("minimumDate").toDateTime().date();
        const QDate shownMax = calendar->property("maximumDate").toDateTime().date();
        // Without a limit the calendar keeps its own wide range.
        QCOMPARE(shownMin, minimum.isValid() ? minimum.date() : shownMin);
        QCOMPARE(shownMax, maximum.isValid() ? maximum.date() : shownMax);
        // An unset limit must not reach the calendar as an invalid or narrow bound: the range has
        // to start before 2000 and end after 3000.
        if (!minimum.isValid())
            QVERIFY(shownMin.year() < 2000);
        if (!maximum.isValid())
            QVERIFY(shownMax.year() > 3000);
        picker->hide();
    }

    void typesShowTheirParts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("calendar");
        QTest::addColumn<bool>("time");
        QTest::newRow("date") << int(DatePickerBase::DatePicker) << true << false;
        QTest::newRow("time") << int(DatePickerBase::TimePicker) << false << true;
        QTest::newRow("date and time") << int(DatePickerBase::DateAndTimePicker) << true << true;
    }

    void typesShowTheirParts()
    {
        // The enum travels through the data table as an int and is cast back when the type is set.
        QFETCH(int, type);
        QFETCH(bool, calendar);
        QFETCH(bool, time);
        std::unique_ptr<DatePickerBase> picker(datePicker("title: \"Datum wählen\""));
        picker->setType(DatePickerBase::PickerType(type));
        picker->setDate(QDateTime(QDate(2026, 3, 10), QTime(7, 4)));
        picker->show();
        QQuickWindow *window = picker->window();
        QVERIFY(showAndWait(window));
        // Both parts exist in each type of picker and are merely hidden, so the items can be
        // looked up before their visibility is compared.
        QCOMPARE(item(window, QStringLiteral("calendar"))->isVisible(), calendar);
        QCOMPARE(item(window, QStringLiteral("time"))->isVisible(), time);
        QVERIFY(item(window, QStringLiteral("button:Abbrechen"))->isVisible());
        QVERIFY(item(window, QStringLiteral("button:OK"))->isVisible());
        QCOMPARE(item(window, QStringLiteral("title"))->property("text").toString(), QStringLiteral("Datum wählen"));
        // Every visible part fits into the window.
        const QRectF inside(0, 0, window->width(), window->height());
        // Only items with an object name are measured; unnamed inner pieces of the controls are
        // skipped. Positions are mapped to the scene first, since each item's own rectangle starts
        // at its own origin.
        for (QQuickItem *part : window->findChildren<QQuickItem *>()) {
            if (part->isVisible() && !part->objectName().isEmpty())
                QVERIFY2(inside.contains(part->mapRectToScene(part->boundingRect())), qPrintable(part->objectName()));
        }
        screenshot(window, QStringLiteral("datepicker-%1.png").arg(type));
        picker->hide();
    }

    void messageBoxLayout()
    {
        std::unique_ptr<MessageBoxBase> box(messageBox(
            "title: \"Produkt entfernen\"; text: \"Soll das Produkt mit allen heruntergeladenen Paketen von diesem "
            "Gerät entfernt werden? Ihre Notizen und Markierungen bleiben auf dem Server gespeichert und stehen nach "
            "einem erneuten Herunterladen wieder zur Verfügung.\"; acceptButton: \"Entfernen\"; rejectButton: "
            "\"Abbrechen\"; additionalButton: \"Nur Pakete\""));
        box->show();
        QQuickWindow *window = box->window();
        QVERIFY(showAndWait(window));
        QQuickItem *text = item(window, QStringLiteral("text"));
        // The long text must be held at 500 pixels and wrap there, rather than widen the window.
        QCOMPARE(text->width(), 500.0);
        QVERIFY(text->property("lineCount").toInt() > 2);
        // Buttons in one row at the right: additional, accept, reject.
        QQuickItem *additional = item(window, QStringLiteral("button:Nur Pakete"));
        QQuickItem *accept = item(window, QStringLiteral("button:Entfernen"));
        QQuickItem *reject = item(window, QStringLiteral("button:Abbrechen"));
        const QRectF a = additional->mapRectToScene(additional->boundingRect());
        const QRectF b = accept->mapRectToScene(accept->boundingRect());
        const QRectF c = reject->mapRectToScene(reject->boundingRect());
        // Strictly smaller, so the buttons may not even touch. The order holds whatever the order
        // of the properties in the QML.
        QVERIFY(a.right() < b.left() && b.right() < c.left());
        QCOMPARE(a.top(), c.top());
        // The last button ends 10 pixels from the right and bottom edges. Mapped coordinates are
        // fractional, so they are rounded before being compared with the window's whole pixels.
        QCOMPARE(qRound(c.right()), window->width() - 10);
        QCOMPARE(qRound(c.bottom()), window->height() - 10);
        screenshot(window, QStringLiteral("messagebox.png"));
        QTest::keyClick(window, Qt::Key_Escape);
    }

private:
    // With BRISA_SCREENSHOTS set to a folder, keeps a picture of the window there.
    static void screenshot(QQuickWindow *window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("BRISA_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        window->grabWindow().save(folder + QLatin1Char('/') + name);
    }
};

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
