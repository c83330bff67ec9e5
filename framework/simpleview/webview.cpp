/*
 * Holds the shared half of a web view item: property storage with change signals, and the plumbing
 * that tells a platform subclass when to act. The public setters store, emit and then call a
 * matching hook; the protected ones, with which a subclass reports the page's state, only store
 * and emit. Geometry news from the item, its ancestors or a rotation ends in onGeometryChanged().
 * Tracking runs from window to screen to orientation, and each step cuts the old connection before
 * it makes a new one. Hooks may run before init(), as QML sets properties before it completes the
 * component.
 */
#include "webview.h"

#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace SimpleView {

WebView::WebView(QQuickItem *parent)
    : QQuickItem(parent)
{
    setVisible(false);
    connect(this, &QQuickItem::parentChanged, this, &WebView::onParentChanged);
    connect(this, &QQuickItem::windowChanged, this, &WebView::onWindowChanged);
    // A parent given here was set before the connections existed.
    if (parent) {
        // In a constructor virtual calls stay in this class, so a subclass gets no hook call from
        // these two lines.
        onParentChanged(parent);
        onWindowChanged(window());
    }
}

WebView::~WebView()
{
    // The ancestors, window and screen can outlive this item, so their connections are cut here.
    dropAncestors();
    disconnect(m_windowLink);
    disconnect(m_screenLink);
}

void WebView::setBaseUrl(const QUrl &baseUrl)
{
    if (m_baseUrl == baseUrl)
        return;
    m_baseUrl = baseUrl;
    emit baseUrlChanged(m_baseUrl);
    onBaseUrlChanged();
}

void WebView::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged(m_url);
    onUrlChanged();
}

void WebView::setHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    emit htmlChanged();
    onHtmlChanged();
}

void WebView::setSinglePageMode(bool singlePageMode)
{
    if (m_singlePageMode == singlePageMode)
        return;
    m_singlePageMode = singlePageMode;
    emit singlePageModeChanged(m_singlePageMode);
    onSinglePageModeChanged();
}

void WebView::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged(m_ready);
}

void WebView::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(m_busy);
}

void WebView::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void WebView::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

void WebView::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged(m_title);
}

void WebView::setCanGoBack(bool canGoBack)
{
    if (m_canGoBack == canGoBack)
        return;
    m_canGoBack = canGoBack;
    emit canGoBackChanged();
}

void WebView::setCanGoForward(bool canGoForward)
{
    if (m_canGoForward == canGoForward)
        return;
    m_canGoForward = canGoForward;
    emit canGoForwardChanged();
}

void WebView::clearCache() { onClearCache(); }
void WebView::clearCookies() { onClearCookies(); }
void WebView::updateGeometry() { onGeometryChanged(); }

void WebView::navigate(const QUrl &) {}
void WebView::reload() {}
void WebView::stop() {}
void WebView::goBack() {}
void WebView::goForward() {}

void WebView::init() {}
void WebView::onBaseUrlChanged() {}
void WebView::onUrlChanged() {}
void WebView::onHtmlChanged() {}
void WebView::onSinglePageModeChanged() {}
void WebView::onClearCache() {}
void WebView::onClearCookies() {}
void WebView::onGeometryChanged() {}
void WebView::onVisibleChanged() {}
void WebView::onReleaseResources() {}

void WebView::componentComplete()
{
    QQuickItem::componentComplete();
    // The QML engine completes an item after setting its initial properties, so init() can read
    // them. An item built in C++ alone does not get this call by itself.
    init();
}

void WebView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    onGeometryChanged();
}

void WebView::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemVisibleHasChanged) {
        // This is the effective visibility: a hidden parent makes it false too.
        m_visible = data.boolValue;
        onVisibleChanged();
    }
}

void WebView::releaseResources()
{
    QQuickItem::releaseResources();
    onReleaseResources();
}

void WebView::dropAncestors()
{
    for (const QMetaObject::Connection &link : qAsConst(m_ancestorLinks))
        disconnect(link);
    m_ancestorLinks.clear();
}

void WebView::onParentChanged(QQuickItem *parent)
{
    dropAncestors();
    // Walks up to the root, as moving an ancestor moves this item on screen without changing its
    // own x and y. Three ancestors give 12 connections.
    for (QQuickItem *ancestor = parent; ancestor; ancestor = ancestor->parentItem()) {
        m_ancestorLinks << connect(ancestor, &QQuickItem::xChanged, this, &WebView::onGeometryChanged)
                        << connect(ancestor, &QQuickItem::yChanged, this, &WebView::onGeometryChanged)
                        << connect(ancestor, &QQuickItem::widthChanged, this, &WebView::onGeometryChanged)
                        << connect(ancestor, &QQuickItem::heightChanged, this, &WebView::onGeometryChanged);
    }
}

void WebView::onWindowChanged(QQuickWindow *window)
{
    // A parent that is not yet in a window ends here with null on both sides; windowChanged
    // follows when it enters one.
    if (m_window == window)
        return;
    disconnect(m_windowLink);
    m_window = window;
    if (window)
        m_windowLink = connect(window, &QWindow::screenChanged, this, &WebView::onScreenChanged);
    // A null window passes a null screen on, which cuts the orientation link as well.
    onScreenChanged(window ? window->screen() : nullptr);
}

void WebView::onScreenChanged(QScreen *screen)
{
    if (m_screen == screen)
        return;
    disconnect(m_screenLink);
    m_screen = screen;
    if (screen)
        m_screenLink = connect(screen, &QScreen::primaryOrientationChanged, this, &WebView::onOrientationChanged);
    // A new screen is treated like a rotation, so the view is laid out again for it.
    onOrientationChanged(screen ? screen->primaryOrientation() : Qt::PrimaryOrientation);
}

void WebView::onOrientationChanged(Qt::ScreenOrientation)
{
    onGeometryChanged();
    // The native view settles after the rotation; lay it out again twice.
    QTimer::singleShot(300, this, &WebView::onGeometryChanged);
    // With this item as the context, a pending call is dropped when the item is destroyed.
    QTimer::singleShot(600, this, &WebView::onGeometryChanged);
}

} // namespace SimpleView
