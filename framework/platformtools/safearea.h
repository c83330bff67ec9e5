/*
 * Declares a QML object with four writable insets and two read-only sums computed on demand. As a
 * QQmlParserStatus it is told when its properties have been set, and only then calls reload(), the
 * method a subclass overrides to fetch real insets.
 */
#pragma once

#include <QObject>
#include <QQmlParserStatus>

namespace PlatformTools {

// The screen's safe-area insets; all 0 on the desktop.
class SafeArea : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int left READ left WRITE setLeft NOTIFY leftChanged)
    Q_PROPERTY(int top READ top WRITE setTop NOTIFY topChanged)
    Q_PROPERTY(int right READ right WRITE setRight NOTIFY rightChanged)
    Q_PROPERTY(int bottom READ bottom WRITE setBottom NOTIFY bottomChanged)
    Q_PROPERTY(int vertical READ vertical NOTIFY verticalChanged)
    Q_PROPERTY(int horizontal READ horizontal NOTIFY horizontalChanged)
public:
    explicit SafeArea(QObject *parent = nullptr);
    ~SafeArea() override;

    int left() const { return m_left; }
    int top() const { return m_top; }
    int right() const { return m_right; }
    int bottom() const { return m_bottom; }
    // With top 20 and bottom 14 this gives 34; nothing is cached, so it cannot drift from its
    // parts.
    int vertical() const { return m_top + m_bottom; }
    int horizontal() const { return m_left + m_right; }
    void setLeft(int value);
    void setTop(int value);
    void setRight(int value);
    void setBottom(int value);

    void classBegin() override;
    void componentComplete() override;
    // Empty in the base class, so values assigned from QML stay. An override should write through
    // the setters, which emit the signals.
    Q_INVOKABLE virtual void reload();

signals:
    void leftChanged();
    void topChanged();
    void rightChanged();
    void bottomChanged();
    void verticalChanged();
    void horizontalChanged();

private:
    int m_left = 0;
    int m_top = 0;
    int m_right = 0;
    int m_bottom = 0;
};

} // namespace PlatformTools
