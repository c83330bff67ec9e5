import QtQuick 2.15
import hollin.Mobile.SimpleView 1.0 as SimpleView

// The platform's own web view, for builds that use it; the desktop never loads this file.
SimpleView.WebView {
    id: view

    anchors.fill: parent
    visible: !!parent && parent.visible && !busy

    onError: console.warn("MobileWebView error:", errorCode, message)
}
