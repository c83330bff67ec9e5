#include "messageboxbase.h"

#include "fallbackwindow.h"

#include <QQuickWindow>
#include <QUrl>

namespace Tamo::MobileComponents {

MessageBoxBase::MessageBoxBase(QObject *parent)
    : QObject(parent)
    , m_rejectButton(tr("Schließen"))
{
}

// Only drops the window: destroying an open box reports no outcome.
MessageBoxBase::~MessageBoxBase() { releaseWindow(); }

// Expands to a complete setter that stores and signals only on a real change; it is undefined
// again after its last use.
#define BRISA_TEXT_SETTER(name, member, signal)                                                                        \
    void MessageBoxBase::name(const QString &value)                                                                    \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        emit signal();                                                                                                 \
    }
BRISA_TEXT_SETTER(setTitle, m_title, titleChanged)
BRISA_TEXT_SETTER(setText, m_text, textChanged)
BRISA_TEXT_SETTER(setAcceptButton, m_acceptButton, acceptButtonChanged)
BRISA_TEXT_SETTER(setAdditionalButton, m_additionalButton, additionalButtonChanged)
#undef BRISA_TEXT_SETTER

void MessageBoxBase::setRejectButton(const QString &text)
{
    if (m_rejectButton == text)
        return;
    m_rejectButton = text;
    emit rejectButtonChanged();
    // The reject label doubles as the single button's label, so both notifications go out; this is
    // why the setter is written by hand.
    emit buttonChanged();
}

void MessageBoxBase::setButton(const QString &text)
{
    // Turns the box into one with a single dismiss button by setting the reject label and clearing
    // the accept label. The additional button's label is left as it is.
    setRejectButton(text);
    if (!m_acceptButton.isEmpty()) {
        m_acceptButton.clear();
        emit acceptButtonChanged();
    }
}

void MessageBoxBase::setCancelable(bool cancelable)
{
    if (m_cancelable == cancelable)
        return;
    m_cancelable = cancelable;
    emit cancelableChanged();
}

// Asking for false only logs a warning; the box stays until the user ends it.
void MessageBoxBase::setVisible(bool visible)
{
    if (visible)
        show();
    else
        qWarning("You cannot programmatically hide a message box");
}

void MessageBoxBase::show()
{
    // Texts changed while the box is open are stored but not passed to the window on screen.
    if (m_visible)
        return;
    QQuickWindow *window = createFallbackWindow(
        this, QUrl(QStringLiteral("qrc:/mobilecomponents/MessageBoxFallback.qml")), "MessageBox",
        [this](QQuickWindow *w) {
            // CustomizeWindowHint turns off the default decorations, so the title bar has to be
            // requested again while the close button is left out.
            if (!m_cancelable)
                w->setFlags((w->flags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            w->setTitle(m_title);
            w->setProperty("text", m_text);
            w->setProperty("rejectButtonLabel", m_rejectButton);
            w->setProperty("acceptButtonLabel", m_acceptButton);
            w->setProperty("additionalButtonLabel", m_additionalButton);
        });
    // Nothing has changed yet at this point, so a failed creation leaves the box invisible and
    // emits nothing.
    if (!window)
        return;
    m_window = window;
    // Queued: the window's own handler has returned before anyone here may delete the window's
    // context (the dialog); each slot takes only the signals of the window now shown.
    const auto queued = Qt::QueuedConnection;
    connect(window, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(fallbackClosing()), queued);
    connect(window, SIGNAL(accepted()), this, SLOT(fallbackAccepted()), queued);
    connect(window, SIGNAL(rejected()), this, SLOT(fallbackRejected()), queued);
    connect(window, SIGNAL(additional()), this, SLOT(fallbackAdditional()), queued);
    window->show();
    m_visible = true;
    emit visibleChanged();
}

void MessageBoxBase::fallbackAccepted() { finish(Accepted); }
void MessageBoxBase::fallbackRejected() { finish(Rejected); }
void MessageBoxBase::fallbackAdditional() { finish(Additional); }
// Closing the window without using a button counts as canceled, which is distinct from rejected.
void MessageBoxBase::fallbackClosing() { finish(Canceled); }

bool MessageBoxBase::fromShownWindow() const
{
    // A signal still queued from a window already ended (or from none) is no outcome.
    return m_window && sender() == m_window.data();
}

void MessageBoxBase::releaseWindow()
{
    QQuickWindow *window = m_window.data();
    m_window.clear();
    if (!window)
        return;
    // Nothing the window still does (closing itself after a button, the window manager's close)
    // reaches this object.
    window->disconnect(this);
    // Disappears at once, while the object itself lives until the event loop deletes it.
    window->hide();
    window->deleteLater();
}

void MessageBoxBase::finish(Outcome outcome)
{
    if (!fromShownWindow())
        return;
    // Done before any signal, so a window that sends accepted() and then closing() yields one
    // outcome: the second signal no longer matches a shown window.
    releaseWindow();

    // Each handler may delete this box, so the guard is tested after every emit that is followed
    // by more work.
    const QPointer<MessageBoxBase> self(this);
    switch (outcome) {
    case Accepted: emit accepted(); break;
    case Rejected: emit rejected(); break;
    case Additional: emit additional(); break;
    case Canceled: emit canceled(); break;
    }
    if (!self)
        return;
    // Still true while the outcome signal is handled, so show() called from that handler returns
    // early; from visibleChanged on, a new box can open.
    m_visible = false;
    emit visibleChanged();
    if (!self)
        return;
    emit closed();
}

} // namespace Tamo::MobileComponents
