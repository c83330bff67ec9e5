/*
 * Declares the contract between QML, the shared web view item and a platform subclass. QML writes
 * the address, HTML and page mode and calls the commands; a subclass overrides the empty slots and
 * reports back through the protected setters, which is why state such as busy, status and title is
 * read-only as a property. The connections and tracked objects are private, so a subclass that
 * overrides onParentChanged(), onWindowChanged() or onScreenChanged() must call the base version
 * to keep the tracking alive.
 */
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>

class QQuickWindow;
class QScreen;

namespace SimpleView {

// The base of an item that hosts a platform's own web view. It carries the page's address, HTML,
// state and title, follows where it sits on screen (ancestors' geometry, window, screen and its
// orientation) and turns every change into one of the empty steps below, which a platform
// implementation fills in. Without one it stays inert.
class WebView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(bool singlePageMode READ singlePageMode WRITE setSinglePageMode NOTIFY singlePageModeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY canGoForwardChanged)

public:
    enum Status { None = 0, Ready = 1, Error = 2 };
    Q_ENUM(Status)

    explicit WebView(QQuickItem *parent = nullptr);
    ~WebView() override;

    QUrl baseUrl() const { return m_baseUrl; }
    void setBaseUrl(const QUrl &baseUrl);
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    QString html() const { return m_html; }
    void setHtml(const QString &html);
    bool singlePageMode() const { return m_singlePageMode; }
    void setSinglePageMode(bool singlePageMode);

    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    QString title() const { return m_title; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    // The visibility last reported to the item.
    bool visibleCopy() const { return m_visible; }

    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void clearCookies();
    Q_INVOKABLE void updateGeometry();

public slots:
    // The base does nothing here and leaves url alone; setUrl() is the separate path that stores
    // an address and emits urlChanged().
    virtual void navigate(const QUrl &url);
    virtual void reload();
    virtual void stop();
    virtual void goBack();
    virtual void goForward();

signals:
    void baseUrlChanged(const QUrl &url);
    void urlChanged(const QUrl &url);
    void htmlChanged();
    void singlePageModeChanged(bool singlePageMode);
    void readyChanged(bool ready);
    void busyChanged(bool busy);
    void statusChanged(SimpleView::WebView::Status status);
    void progressChanged(int progress);
    void titleChanged(const QString &title);
    void canGoBackChanged();
    void canGoForwardChanged();
    // The base class emits none of started(), finished(), error() and linkActivated(); that is
    // left to a subclass.
    void started(const QString &url);
    void finished(const QString &url);
    void error(const QString &message, int errorCode);
    void linkActivated(const QString &link);

protected slots:
    virtual void init();
    virtual void onBaseUrlChanged();
    virtual void onUrlChanged();
    virtual void onHtmlChanged();
    virtual void onSinglePageModeChanged();
    virtual void onClearCache();
    virtual void onClearCookies();
    virtual void onGeometryChanged();
    virtual void onVisibleChanged();
    virtual void onReleaseResources();
    virtual void onParentChanged(QQuickItem *parent);
    virtual void onWindowChanged(QQuickWindow *window);
    virtual void onScreenChanged(QScreen *screen);
    // The base ignores the angle and lays out at once, after 300 ms and after 600 ms; an override
    // that skips it loses these calls.
    virtual void onOrientationChanged(Qt::ScreenOrientation orientation);

protected:
    void setReady(bool ready);
    void setBusy(bool busy);
    void setStatus(Status status);
    // There is no range check: 150 would be stored and signalled as it is.
    void setProgress(int progress);
    void setTitle(const QString &title);
    void setCanGoBack(bool canGoBack);
    void setCanGoForward(bool canGoForward);

    void componentComplete() override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void releaseResources() override;

private:
    // Must run before a new chain is linked, or an ancestor kept from the old chain would trigger
    // the layout twice per change.
    void dropAncestors();

    QUrl m_baseUrl;
    QUrl m_url;
    QString m_html;
    // True from the start without a signal, so a subclass that needs the initial mode has to read
    // it, for example in init().
    bool m_singlePageMode = true;
    bool m_ready = false;
    bool m_busy = false;
    Status m_status = None;
    int m_progress = 0;
    QString m_title;
    // Starts false to match the constructor, which hides the item.
    bool m_visible = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    // A QPointer turns null when its object is destroyed, so a new window or screen at the same
    // address is not mistaken for the old one.
    QPointer<QQuickWindow> m_window;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_windowLink;
    QMetaObject::Connection m_screenLink;
    QList<QMetaObject::Connection> m_ancestorLinks;
};

} // namespace SimpleView
