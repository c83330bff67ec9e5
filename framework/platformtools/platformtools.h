#pragma once

// Least stand-ins for the platform tools until they land.

#include <QObject>
#include <QQuickItem>
#include <QUrl>

class QQmlEngine;
class QJSEngine;

namespace PlatformTools {

class Keyboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pointHeight READ pointHeight NOTIFY pointHeightChanged)
    Q_PROPERTY(double pixelHeight READ pixelHeight NOTIFY pixelHeightChanged)
public:
    using QObject::QObject;
    int pointHeight() const { return 0; }
    double pixelHeight() const { return 0; }
signals:
    void pointHeightChanged();
    void pixelHeightChanged();
};

class SystemProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autoreload READ autoreload WRITE setAutoreload NOTIFY autoreloadChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
public:
    using QObject::QObject;
    static SystemProxy *instance();
    bool autoreload() const { return m_autoreload; }
    void setAutoreload(bool on);
    bool installed() const { return false; }
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    Q_INVOKABLE void reload() { emit reloaded(); }
signals:
    void autoreloadChanged();
    void installedChanged();
    void urlChanged();
    void reloaded();

private:
    bool m_autoreload = false;
    QUrl m_url;
};

class StatusBar : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Theme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
public:
    enum Theme { Unknown = -1, Light = 0, Dark = 1, Transparent = 2 };
    Q_ENUM(Theme)
    using QObject::QObject;
    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
signals:
    void themeChanged();
    void visibleChanged();

private:
    Theme m_theme = Unknown;
    bool m_visible = true;
};

class SafeArea : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int left READ zero CONSTANT)
    Q_PROPERTY(int top READ zero CONSTANT)
    Q_PROPERTY(int right READ zero CONSTANT)
    Q_PROPERTY(int bottom READ zero CONSTANT)
public:
    using QObject::QObject;
    int zero() const { return 0; }
};

class DocumentController : public QQuickItem
{
    Q_OBJECT
public:
    using QQuickItem::QQuickItem;
};

void createSingletons();
QObject *keyboardProvider(QQmlEngine *, QJSEngine *);
QObject *systemProxyProvider(QQmlEngine *, QJSEngine *);
QObject *statusBarProvider(QQmlEngine *, QJSEngine *);

} // namespace PlatformTools
