import QtQuick 2.15
import QtWebEngine 1.10

// The web-engine view used on the desktop, with its own error page.
WebEngineView {
    id: view

    readonly property bool busy: (loadProgress > 0 && loadProgress < 100) || loading
    readonly property bool active: !!parent && parent.visible
    property bool singlePageMode: true
    readonly property string errorHtml: "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
        + "<meta name=\"robots\" content=\"noindex, nofollow\"><title>Brisa</title><style>"
        + "body{margin:0;font-family:sans-serif;background:#f0f0f0;color:#333;display:flex;"
        + "align-items:center;justify-content:center;min-height:100vh}"
        + ".card{background:#fff;max-width:520px;padding:32px;box-shadow:0 2px 6px rgba(0,0,0,.15)}"
        + ".logo{display:block;width:80px;height:40px;margin-bottom:16px}"
        + "h2{color:#096088;margin:0 0 12px}.instruction{margin:0}</style></head><body><div class=\"card\">"
        + "<img class=\"logo\" alt=\"Brisa\" src=\"data:image/svg+xml;utf8,"
        + "%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 40'%3E%3Crect width='80' height='40' rx='6' fill='%23096088'/%3E"
        + "%3Cpath d='M22 11h36l-24 18h24' fill='none' stroke='%23fff' stroke-width='4' stroke-linejoin='round'/%3E%3C/svg%3E\">"
        + "<h2>Es ist ein Fehler aufgetreten.</h2><div id=\"kc-error-message\"><p class=\"instruction\">%1</p></div>"
        + "</div></body></html>"

    signal error(string message, int errorCode)
    signal linkActivated(url link)

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                           .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
    }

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
        if (request.userInitiated)
            view.linkActivated(request.requestedUrl)
    }

    onLoadingChanged: {
        if (loadRequest.status !== WebEngineLoadRequest.LoadFailedStatus)
            return
        console.log("DesktopWebView loading request failed:", loadRequest.errorCode, loadRequest.errorDomain,
                    loadRequest.errorString)
        view.error(loadRequest.errorString, loadRequest.errorCode)
        const text = escapeHtml(loadRequest.errorString)
        view.loadHtml(errorHtml.replace("%1", function() { return text }))
    }

    onContextMenuRequested: request.accepted = true
    onUrlChanged: console.log("WebViewUrl now:", url)
}
