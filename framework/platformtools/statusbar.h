#pragma once

#include <QObject>
#include <QQmlParserStatus>

namespace PlatformTools {

// The status bar's theme and visibility; on the desktop the settings are only stored.
class StatusBar : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    enum Theme { Unknown = -1, Light = 0, Dark = 1, Transparent = 2 };
    Q_ENUM(Theme)

    explicit StatusBar(QObject *parent = nullptr);
    ~StatusBar() override;

    static StatusBar *instance();

    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);

    Q_INVOKABLE virtual void init();
    Q_INVOKABLE virtual bool update();
    void classBegin() override;
    void componentComplete() override;

protected:
    // Apply the value on the platform; true when it was taken.
    virtual bool onThemeChanged(Theme theme);
    virtual bool onVisibleChanged(bool visible);

signals:
    void themeChanged();
    void visibleChanged();

private:
    Theme m_theme = Unknown;
    bool m_visible = true;
};

} // namespace PlatformTools
