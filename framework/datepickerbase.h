#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QQuickWindow>

namespace Tamo::MobileComponents {

// Picks a date, a time or both. Platforms with a native picker override show() and hide();
// elsewhere a modal QML window stands in. An accepted pick updates `date`.
class DatePickerBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(PickerType type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(QDateTime minimumDate READ minimumDate WRITE setMinimumDate NOTIFY minimumDateChanged)
    Q_PROPERTY(QDateTime maximumDate READ maximumDate WRITE setMaximumDate NOTIFY maximumDateChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    // The numbers are handed to the QML window as ints, so they must stay in step with the values
    // it expects.
    enum PickerType { DatePicker = 0, TimePicker = 1, DateAndTimePicker = 2 };
    Q_ENUM(PickerType)

    explicit DatePickerBase(QObject *parent = nullptr);
    ~DatePickerBase() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    PickerType type() const { return m_type; }
    void setType(PickerType type);
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    QDateTime minimumDate() const { return m_minimumDate; }
    void setMinimumDate(const QDateTime &date);
    QDateTime maximumDate() const { return m_maximumDate; }
    void setMaximumDate(const QDateTime &date);
    bool visible() const { return m_visible; }
    // Routes to the virtual show() or hide(), so writing the property also reaches an override.
    void setVisible(bool visible);

    // The open stand-in window, or null.
    QQuickWindow *window() const { return m_window; }

    Q_INVOKABLE virtual void show();
    Q_INVOKABLE virtual void hide();

signals:
    void titleChanged();
    void typeChanged();
    void dateChanged();
    void minimumDateChanged();
    void maximumDateChanged();
    void visibleChanged();
    void closed();

private slots:
    void fallbackAccepted();
    void fallbackRejected();
    void fallbackClosing();

private:
    void releaseWindow();
    // Meaningful only inside a slot run by a signal, because it relies on sender().
    bool fromShownWindow() const;

    QString m_title;
    PickerType m_type = DatePicker;
    // Starts at the moment of construction, so a picker left unset opens on that time, not on the
    // time of show().
    QDateTime m_date = QDateTime::currentDateTime();
    // Invalid until set, like the maximum, and handed to the window in that state.
    QDateTime m_minimumDate;
    QDateTime m_maximumDate;
    bool m_visible = false;
    // Turns null by itself if the window is destroyed elsewhere, so test it before each use.
    QPointer<QQuickWindow> m_window;
};

} // namespace Tamo::MobileComponents
