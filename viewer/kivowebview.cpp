/*
 * Keeps the state that QML binds to and announces changes through signals, while the operations
 * that would drive a native view are left as empty virtuals. Requests and reports take separate
 * paths: setUrl() and setHtml() are requests and store nothing here, whereas storeUrl() and
 * storeHtml() record what a derived view reports and notify QML. Most setters return early on an
 * equal value, so a binding that writes back the same value ends there. The runtime script is read
 * once, at construction, before a derived view's own constructor body runs.
 */
#include "kivowebview.h"

#include <QFile>
#include <QDebug>

namespace ZelkoApp {

namespace {

const char *const s_runtimeFile = ":/data/mergedRuntime.txt";

} // namespace

KivoWebView::KivoWebView(QQuickItem *parent)
    : QQuickItem(parent)
{
    QFile file(QString::fromLatin1(s_runtimeFile));
    // A failed read is logged and construction goes on, leaving runtimeScript() empty.
    if (file.open(QIODevice::ReadOnly))
        m_runtimeScript = QString::fromUtf8(file.readAll());
    else
        qCritical().noquote() << "Webview couldn't read runtime file " + file.fileName();
}

KivoWebView::~KivoWebView() = default;

void KivoWebView::setBaseUrl(const QUrl &baseUrl)
{
    if (m_baseUrl == baseUrl)
        return;
    m_baseUrl = baseUrl;
    emit baseUrlChanged(m_baseUrl);
}

bool KivoWebView::canGoBack() const { return m_canGoBack; }
bool KivoWebView::canGoForward() const { return m_canGoForward; }

void KivoWebView::setUrl(const QUrl &) {}
void KivoWebView::setHtml(const QString &) {}

void KivoWebView::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit onlineChanged(m_online);
}

void KivoWebView::setApplicationList(const QList<int> &applicationList)
{
    if (m_applicationList == applicationList)
        return;
    m_applicationList = applicationList;
    emit applicationListChanged(m_applicationList);
}

void KivoWebView::setUserId(const QString &userId)
{
    if (m_userId == userId)
        return;
    m_userId = userId;
    emit userIdChanged(m_userId);
}

// The user data goes to the product as one batch: each of its setters announces it, changed or not.
void KivoWebView::setUserNumber(const QString &userNumber)
{
    m_userNumber = userNumber;
    emit userDataChanged();
}

void KivoWebView::setIsTeacher(bool isTeacher)
{
    m_isTeacher = isTeacher;
    emit userDataChanged();
}

void KivoWebView::setShareUrl(const QString &shareUrl)
{
    m_shareUrl = shareUrl;
    emit userDataChanged();
}

void KivoWebView::setServiceID(const QString &serviceID)
{
    m_serviceID = serviceID;
    emit userDataChanged();
}

void KivoWebView::setUserAccessToken(const QString &, const QString &) {}

void KivoWebView::setKivoId(const QString &kivoId)
{
    if (m_kivoId == kivoId)
        return;
    m_kivoId = kivoId;
    emit kivoIdChanged(m_kivoId);
}

QUrl KivoWebView::assetUrl(const QString &path) const
{
    // BRISA_ASSET_FOLDER must expand to a string literal, because QStringLiteral works on literals
    // only.
    const QString folder = QStringLiteral("%1/assets").arg(QStringLiteral(BRISA_ASSET_FOLDER));
    if (path.isEmpty())
        return QUrl::fromLocalFile(folder);
    // Both spellings give one separator: "/img/a.png" and "img/a.png" each end in
    // "assets/img/a.png". The two-argument arg() substitutes in a single pass, so a "%1" inside
    // path stays as it is.
    if (path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QStringLiteral("%1%2").arg(folder, path));
    return QUrl::fromLocalFile(QStringLiteral("%1/%2").arg(folder, path));
}

QUrl KivoWebView::getAssetChachePath(const QString &path) const { return assetUrl(path); }

void KivoWebView::updateGeometry() {}
void KivoWebView::reset() {}
void KivoWebView::close() {}

// Only announces the wish to close; it does not call close(), so hiding or destroying the item is
// left to whoever handles the signal.
void KivoWebView::requestClose() { emit closed(); }

void KivoWebView::stop() {}
void KivoWebView::reload() {}
void KivoWebView::goBack() {}
void KivoWebView::goForward() {}
void KivoWebView::loginSuccess(const QString &, const QString &) {}
void KivoWebView::loginError(int, const QString &) {}

void KivoWebView::open(const QUrl &url)
{
    // Virtual call, so a derived view gets the address before the item is shown.
    setUrl(url);
    setVisible(true);
}

void KivoWebView::init() { qCritical("Webview is not implemented for this plattform!"); }

void KivoWebView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // The native view is updated before the base class call, which handles anchors and emits the
    // x, y, width and height signals.
    updateGeometry();
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

void KivoWebView::storeUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged(m_url);
}

void KivoWebView::storeHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    emit htmlChanged();
}

void KivoWebView::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(m_status);
}

void KivoWebView::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(m_progress);
}

void KivoWebView::setCanGoBack(bool canGoBack)
{
    if (m_canGoBack == canGoBack)
        return;
    m_canGoBack = canGoBack;
    emit canGoBackChanged(m_canGoBack);
}

void KivoWebView::setCanGoForward(bool canGoForward)
{
    if (m_canGoForward == canGoForward)
        return;
    m_canGoForward = canGoForward;
    emit canGoForwardChanged(m_canGoForward);
}

void KivoWebView::reportError(const QString &message, int errorCode)
{
    // Stopping comes first so that a status set by an overridden stop() is replaced by Error.
    // Handlers of error() then already see status() as Error. A second failure in a row emits
    // error() again but not statusChanged().
    stop();
    setStatus(Error);
    emit error(message, errorCode);
}

} // namespace ZelkoApp
