import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0

// Shows one of the built-in HTML documents: help, imprint, terms, privacy, terms of use.
Item {
    id: staticPage
    objectName: "staticPage"

    readonly property bool isStaticPage: true
    property string fileName: ""
    readonly property string path: {
        if (root.isAndroid || root.isWindows) {
            const asset = ApplicationSettings.assetsPath + "/" + fileName + ".html"
            return asset.charAt(0) === "/" ? asset : "/" + asset
        }
        return ApplicationSettings.macosBundlePath(fileName + ".html")
    }
    readonly property string url: "file://" + path
    readonly property bool shown: webview.status === Loader.Ready

    Item {
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: footer.top }

        WebView {
            id: webview
            objectName: "staticWebView"
            visible: staticPage.shown
            Component.onCompleted: pending = staticPage.url

            onLinkActivated: {
                const target = String(link)
                if (target === staticPage.url)
                    return
                if (target.indexOf("file:") === 0)
                    pending = target
                else
                    Qt.openUrlExternally(target)
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: webview.busy && !staticPage.shown
        visible: running
    }

    Rectangle {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: root.toolBarheight
        color: ApplicationSettings.bodyColor

        KivoButton {
            objectName: "staticBack"
            anchors { left: parent.left; leftMargin: 5; verticalCenter: parent.verticalCenter }
            height: footer.height - 10
            width: footer.height - 5
            rotation: 180
            buttonIcon: ApplicationSettings.getImagePath("icon_back.svg")
            Accessible.name: "Zurück"
            onClicked: stackView.pop()
        }
    }

    StackView.onStatusChanged: webview.updateGeometry()
}
