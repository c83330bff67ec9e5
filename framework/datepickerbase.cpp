#include "datepickerbase.h"

#include "fallbackwindow.h"

#include <QQuickWindow>
#include <QUrl>

namespace Tamo::MobileComponents {

DatePickerBase::DatePickerBase(QObject *parent)
    : QObject(parent)
{
}

// Releases the window directly instead of calling hide(), so no visibleChanged leaves an object
// that is being destroyed.
DatePickerBase::~DatePickerBase() { releaseWindow(); }

void DatePickerBase::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void DatePickerBase::setType(PickerType type)
{
    if (m_type == type)
        return;
    m_type = type;
    emit typeChanged();
}

void DatePickerBase::setDate(const QDateTime &date)
{
    if (m_date == date)
        return;
    m_date = date;
    emit dateChanged();
}

void DatePickerBase::setMinimumDate(const QDateTime &date)
{
    if (m_minimumDate == date)
        return;
    m_minimumDate = date;
    emit minimumDateChanged();
}

void DatePickerBase::setMaximumDate(const QDateTime &date)
{
    if (m_maximumDate == date)
        return;
    m_maximumDate = date;
    emit maximumDateChanged();
}

void DatePickerBase::setVisible(bool visible)
{
    if (visible)
        show();
    else
        hide();
}

void DatePickerBase::show()
{
    // At most one window at a time: a second call while visible changes nothing.
    if (m_visible)
        return;
    QQuickWindow *window = createFallbackWindow(
        this, QUrl(QStringLiteral("qrc:/mobilecomponents/DatePickerFallback.qml")), "DatePicker",
        [this](QQuickWindow *w) {
            // These run before the window's bindings complete, so the QML sees the real values
            // from its first evaluation.
            w->setTitle(m_title);
            w->setProperty("date", m_date);
            w->setProperty("minimumDate", m_minimumDate);
            w->setProperty("maximumDate", m_maximumDate);
            // Passed as a plain int, so the QML compares against the enum's numbers, for example 1
            // for TimePicker.
            w->setProperty("type", int(m_type));
        });
    // On failure m_visible is still false and no signal has gone out, so a later show() can try
    // again.
    if (!window)
        return;
    m_window = window;
    // Queued: the window's own handler has returned before anyone here may delete the window's
    // context (the dialog); each slot takes only the signals of the window now shown.
    const auto queued = Qt::QueuedConnection;
    // Connected by name because accepted() and rejected() are declared by the QML file and unknown
    // to the C++ type.
    connect(window, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(fallbackClosing()), queued);
    connect(window, SIGNAL(accepted()), this, SLOT(fallbackAccepted()), queued);
    connect(window, SIGNAL(rejected()), this, SLOT(fallbackRejected()), queued);
    window->show();
    m_visible = true;
    emit visibleChanged();
}

void DatePickerBase::releaseWindow()
{
    QQuickWindow *window = m_window.data();
    // Cleared before the window is touched, so anything that runs during hide() already finds no
    // current window.
    m_window.clear();
    if (!window)
        return;
    window->disconnect(this);
    window->hide();
    // Deleted from the event loop, not here, since the window may still have events of its own in
    // progress.
    window->deleteLater();
}

void DatePickerBase::hide()
{
    if (!m_visible || !m_window)
        return;
    releaseWindow();
    m_visible = false;
    emit visibleChanged();
}

bool DatePickerBase::fromShownWindow() const
{
    // A signal still queued from a window already ended (or from none) is no answer.
    return m_window && sender() == m_window.data();
}

void DatePickerBase::fallbackAccepted()
{
    if (!fromShownWindow())
        return;
    // Read before hide(), which gives the window up. A missing or unusable property yields an
    // invalid date, and then the old date stays.
    const QDateTime picked = m_window->property("date").toDateTime();
    // A dateChanged handler may delete this picker; the guard turns null then and hide() is
    // skipped.
    const QPointer<DatePickerBase> self(this);
    if (picked.isValid() && picked != m_date) {
        m_date = picked;
        emit dateChanged();
    }
    if (self)
        hide();
}

void DatePickerBase::fallbackRejected()
{
    if (fromShownWindow())
        hide();
}

void DatePickerBase::fallbackClosing()
{
    if (fromShownWindow())
        hide();
}

} // namespace Tamo::MobileComponents
