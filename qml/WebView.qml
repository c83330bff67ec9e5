import QtQuick 2.15
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.NetworkStatus 1.0

// Picks the web-view implementation and loads the queued address once the view is there.
Loader {
    id: webView

    // The address waiting to be loaded; empty when none.
    property string pending: ""
    readonly property string clear: "about:blank"
    property bool singlePageMode: true
    property bool busy: (!!item && item.busy) || NetworkStatus.busy
    readonly property bool show: status === Loader.Ready && !!item && String(item.url) !== "" && NetworkStatus.online
    readonly property string url: status === Loader.Ready && !!item ? String(item.url) : ""
    readonly property string title: status === Loader.Ready && !!item ? item.title : ""
    property bool completed: false
    property bool loaded: false

    signal error(var errorCode, string message)
    signal linkActivated(string link)

    function loadPending() {
        if (!loaded || pending === "" || status !== Loader.Ready || !item || String(item.url) === pending)
            return
        item.url = pending
        console.log("Loading pending url")
        pending = ""
    }

    function stop() {
        if (status === Loader.Ready && item)
            item.stop()
    }
    function reload() {
        if (status === Loader.Ready && item)
            item.reload()
    }
    function clearCookies() {
        if (status === Loader.Ready && item)
            item.clearCookies()
    }
    function updateGeometry() {
        if (status === Loader.Ready && item)
            item.updateGeometry()
    }

    anchors.fill: parent
    active: true
    visible: show && !busy
    source: ApplicationSettings.useWebview ? "qrc:/qml/MobileWebView.qml" : "qrc:/qml/DesktopWebView.qml"

    onPendingChanged: loadPending()
    onLoaded: {
        loaded = true
        loadPending()
        item.singlePageMode = Qt.binding(function() { return webView.singlePageMode })
    }
    Component.onCompleted: completed = true

    Connections {
        target: webView.item
        ignoreUnknownSignals: true
        function onLinkActivated(link) { webView.linkActivated(String(link)) }
        function onError(message, errorCode) { webView.error(errorCode, message) }
    }
}
