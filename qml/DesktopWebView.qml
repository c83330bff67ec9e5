import QtQuick 2.15
import QtWebEngine 1.10
import hollin.Mobile.ApplicationSettings 1.0

// The web-engine view used on the desktop, with its own error page. It uses the engine's default
// profile, which it switches to no HTTP cache and cookies that live only for the run.
WebEngineView {
    id: view

    readonly property bool busy: (loadProgress > 0 && loadProgress < 100) || loading
    readonly property bool active: !!parent && parent.visible
    property bool singlePageMode: true

    // "%1" takes the HTML-escaped error text.
    readonly property string errorHtml: '<!DOCTYPE html>\n'
        + '<html lang="de"><head><meta charset="utf-8">'
        + '<meta name="robots" content="noindex, nofollow">'
        + '<meta name="viewport" content="width=device-width, initial-scale=1">'
        + '<title>Zelko Verlag</title><style>'
        + 'html,body{height:100%;margin:0}'
        + 'body{background:#f0f0f0;color:#333;font-family:"VantaHint","Open Sans",sans-serif;'
        + 'display:flex;align-items:center;justify-content:center}'
        + '.card{background:#fff;box-sizing:border-box;width:90%;max-width:520px;padding:30px;'
        + 'box-shadow:0 2px 4px rgba(0,0,0,.15);text-align:center}'
        + '.logo{width:160px;height:80px;object-fit:contain}'
        + 'h2{color:#096088;font-size:22px;margin:20px 0 12px}'
        + '.instruction{font-size:16px;line-height:1.4;margin:0;word-wrap:break-word}'
        + '</style></head><body><div class="card">'
        + '<img class="logo" alt="Zelko Verlag" src="data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIyMDAiIGhlaWdodD0iMTAwIiB2aWV3Qm94PSIwIDAgMjAwIDEwMCI+CiAgPHJlY3QgeD0iNCIgeT0iMTQiIHdpZHRoPSI3MiIgaGVpZ2h0PSI3MiIgcng9IjEwIiBmaWxsPSIjMDk2MDg4Ii8+CiAgPHBhdGggZD0iTTIyIDM0aDM2TDI0IDY2aDM0IiBmaWxsPSJub25lIiBzdHJva2U9IiNmZmZmZmYiIHN0cm9rZS13aWR0aD0iOCIgc3Ryb2tlLWxpbmVjYXA9InJvdW5kIiBzdHJva2UtbGluZWpvaW49InJvdW5kIi8+CiAgPHRleHQgeD0iODgiIHk9IjUwIiBmb250LWZhbWlseT0ic2Fucy1zZXJpZiIgZm9udC1zaXplPSIyNiIgZm9udC13ZWlnaHQ9ImJvbGQiIGZpbGw9IiMwOTYwODgiPlplbGtvPC90ZXh0PgogIDx0ZXh0IHg9Ijg4IiB5PSI3NiIgZm9udC1mYW1pbHk9InNhbnMtc2VyaWYiIGZvbnQtc2l6ZT0iMjAiIGZpbGw9IiM0YTRhNGEiPlZlcmxhZzwvdGV4dD4KPC9zdmc+Cg==">'
        + '<h2>Es ist ein Fehler aufgetreten.</h2>'
        + '<div id="kc-error-message"><p class="instruction">%1</p></div>'
        + '</div></body></html>\n'

    signal error(string message, int errorCode)
    signal linkActivated(url link)

    // Text for an HTML element's content, safe to put into the error page.
    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
    }

    function errorPage(text) {
        var escaped = escapeHtml(text)
        // A function as replacement: "$" patterns in the text stay as they are.
        return errorHtml.replace("%1", function() { return escaped })
    }

    // Addresses are logged without query and fragment (a redirect may carry an authorization code),
    // a page given as data only by its scheme.
    function loggable(address) {
        var text = String(address)
        if (text.indexOf("data:") === 0)
            return "data:"
        return text.split(/[?#]/)[0]
    }

    function clearCookies() { ApplicationSettings.clearCookies(profile) }
    function updateGeometry() {}

    anchors.fill: parent
    visible: active

    profile.httpCacheType: WebEngineProfile.NoCache
    profile.persistentCookiesPolicy: WebEngineProfile.NoPersistentCookies

    settings.accelerated2dCanvasEnabled: true
    settings.autoLoadIconsForPage: true
    settings.javascriptEnabled: true
    settings.webGLEnabled: true

    onNavigationRequested: {
        if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
            view.linkActivated(request.url)
    }

    onNewViewRequested: {
        // No window is opened; a link the user asked to open lands in this view.
        if (request.userInitiated)
            view.linkActivated(request.requestedUrl)
    }

    onLoadingChanged: {
        if (loadRequest.status !== WebEngineView.LoadFailedStatus)
            return
        console.warn("DesktopWebView loading request failed:", loadRequest.errorCode, loadRequest.errorDomain,
                     loadRequest.errorString)
        view.error(loadRequest.errorString, loadRequest.errorCode)
        view.loadHtml(errorPage(loadRequest.errorString))
    }

    onContextMenuRequested: request.accepted = true

    onUrlChanged: console.log("WebViewUrl now:", loggable(url))
}
