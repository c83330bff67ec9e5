#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QQuickWindow>

namespace Tamo::MobileComponents {

// A message with up to three buttons. Platforms with a native dialog override show(); elsewhere
// a modal QML window stands in. Each show() ends in exactly one of accepted(), rejected(),
// additional() or canceled(), followed by closed().
class MessageBoxBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString button READ button WRITE setButton NOTIFY buttonChanged)
    Q_PROPERTY(QString rejectButton READ rejectButton WRITE setRejectButton NOTIFY rejectButtonChanged)
    Q_PROPERTY(QString acceptButton READ acceptButton WRITE setAcceptButton NOTIFY acceptButtonChanged)
    Q_PROPERTY(QString additionalButton READ additionalButton WRITE setAdditionalButton NOTIFY additionalButtonChanged)
    Q_PROPERTY(bool cancelable READ cancelable WRITE setCancelable NOTIFY cancelableChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    explicit MessageBoxBase(QObject *parent = nullptr);
    ~MessageBoxBase() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // Reads the same field as rejectButton(), so the single-button label and the reject label are
    // one stored value and cannot differ.
    QString button() const { return m_rejectButton; }
    // The single-button form: one button that closes the box.
    void setButton(const QString &text);
    QString rejectButton() const { return m_rejectButton; }
    void setRejectButton(const QString &text);
    QString acceptButton() const { return m_acceptButton; }
    void setAcceptButton(const QString &text);
    QString additionalButton() const { return m_additionalButton; }
    void setAdditionalButton(const QString &text);
    bool cancelable() const { return m_cancelable; }
    void setCancelable(bool cancelable);
    bool visible() const { return m_visible; }

    // The open stand-in window, or null.
    QQuickWindow *window() const { return m_window; }

public slots:
    // Also the write accessor of the visible property, so an assignment in QML reaches a
    // platform's override.
    virtual void setVisible(bool visible);
    virtual void show();

signals:
    void titleChanged();
    void textChanged();
    void buttonChanged();
    void rejectButtonChanged();
    void acceptButtonChanged();
    void additionalButtonChanged();
    void cancelableChanged();
    void visibleChanged();
    void closed();
    void accepted();
    void rejected();
    void additional();
    void canceled();

private slots:
    void fallbackAccepted();
    void fallbackRejected();
    void fallbackAdditional();
    void fallbackClosing();

private:
    // One enumerator for each of the four signals that can end a show().
    enum Outcome { Accepted, Rejected, Additional, Canceled };
    void finish(Outcome outcome);
    bool fromShownWindow() const;
    void releaseWindow();

    QString m_title;
    QString m_text;
    QString m_rejectButton;
    QString m_acceptButton;
    QString m_additionalButton;
    bool m_cancelable = true;
    bool m_visible = false;
    // Turns null by itself when the window is destroyed elsewhere, so window() cannot hand out a
    // dangling pointer.
    QPointer<QQuickWindow> m_window;
};

} // namespace Tamo::MobileComponents
