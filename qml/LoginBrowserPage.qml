import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.PlatformTools 1.0 as PlatformTools
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.NetworkStatus 1.0

// The sign-in panel: an overlay shown while nobody is logged in. It shows the page the login method
// asks for, or an offline card while the application is offline.
Item {
    id: loginRoot

    readonly property bool active: !ZelkoApp.Login.isLoggedIn
    property alias opened: loginRoot.visible
    // Set by the main window: a static page or a message is shown, or a page lies on the stack.
    property bool hide: false
    // Set by the main window: the drawer is open or the stack is animating.
    property bool hideView: false
    readonly property bool busy: ZelkoApp.Login.busy || (NetworkStatus.busy && !NetworkStatus.online)
                                 || PlatformTools.SystemProxy.busy
    // The main window's narrow layout; the panel's own width when it stands alone.
    readonly property bool narrow: typeof root !== "undefined" && !!root && root.mobile !== undefined
                                   ? root.mobile : width < 630

    function clear() {
        webview.pending = webview.clear
    }

    function clearCache() {
        webview.clearCookies()
    }

    anchors.fill: parent
    visible: !hide && active

    Connections {
        target: ZelkoApp.Login
        function onBrowser(url) {
            webview.loginUrl = String(url)
            webview.pending = String(url)
        }
    }

    // Nothing beneath the panel takes input while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    // Thin shadow strips around the container: black gradients across their thickness, drawn from
    // pictures of them (scripts/render-shadow-strips.py) so that the first frame draws them in the
    // same state as its other images.
    Image {
        anchors { top: container.bottom; left: container.left; right: container.right }
        height: 4
        visible: container.visible
        opacity: container.opacity
        fillMode: Image.Stretch
        source: "qrc:/img/login_shadow_bottom.png"
    }
    Image {
        anchors { bottom: container.top; left: container.left; right: container.right }
        height: 2
        visible: container.visible
        opacity: container.opacity
        fillMode: Image.Stretch
        source: "qrc:/img/login_shadow_top.png"
    }
    Image {
        anchors { right: container.left; top: container.top; bottom: container.bottom }
        width: 2
        visible: container.visible
        opacity: container.opacity
        fillMode: Image.Stretch
        source: "qrc:/img/login_shadow_left.png"
    }
    Image {
        anchors { left: container.right; top: container.top; bottom: container.bottom }
        width: 3
        visible: container.visible
        opacity: container.opacity
        fillMode: Image.Stretch
        source: "qrc:/img/login_shadow_right.png"
    }

    Item {
        id: container
        objectName: "loginContainer"

        readonly property string pageName: "loginpage"

        anchors.centerIn: parent
        width: loginRoot.narrow ? loginRoot.width : 630
        height: loginRoot.narrow ? loginRoot.height : Math.min(560, loginRoot.height)
        visible: opacity > 0
        opacity: loginRoot.active ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }

        Rectangle {
            id: header
            objectName: "loginHeader"
            anchors { top: parent.top; left: parent.left; right: parent.right }
            height: 40
            color: ApplicationSettings.accentColor

            Label {
                id: title
                objectName: "loginTitle"
                anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                width: parent.width / 2 - 8
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                text: webview.visible ? webview.title : qsTr("Zelko Verlag - Login")
            }

            Image {
                id: reloadIcon
                objectName: "loginReload"
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 8 }
                width: height
                sourceSize { width: 48; height: 48 }
                fillMode: Image.PreserveAspectFit
                source: "qrc:/img/icon_update_white.svg"
                visible: webview.visible

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        NetworkStatus.forceCheck()
                        if (webview.loginUrl !== "")
                            webview.pending = webview.loginUrl
                        else
                            ZelkoApp.Login.login()
                    }
                }
            }
        }

        Rectangle {
            id: body
            objectName: "loginBody"
            anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            color: "#f0f0f0"
            // Not clipped: everything in it keeps inside its bounds or the window's, and a clip
            // would give the first frame's drawing a state of its own (costly on software OpenGL).

            Rectangle {
                id: offlineCard
                objectName: "offlineCard"
                anchors { left: parent.left; right: parent.right; leftMargin: 20; rightMargin: 20
                          verticalCenter: parent.verticalCenter }
                height: body.height / 2.3
                color: "white"
                visible: !NetworkStatus.online && !loginRoot.busy

                Column {
                    anchors { fill: parent; margins: 30 }
                    spacing: 20

                    Image {
                        objectName: "offlineLogo"
                        width: 100
                        height: 50
                        fillMode: Image.PreserveAspectFit
                        source: "qrc:/img/logo.jpg"
                    }
                    Label {
                        objectName: "offlineTitle"
                        width: parent.width
                        font.pixelSize: 20
                        font.bold: true
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        elide: Text.ElideRight
                        text: qsTr("Bitte überprüfen Sie Ihre Internetverbindung!")
                    }
                    Label {
                        objectName: "offlineText"
                        width: parent.width
                        font.pixelSize: 18
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        elide: Text.ElideRight
                        text: qsTr("Eine Neu-Anmeldung ist nur mit einer aktiven Internetverbindung möglich.")
                    }
                }
            }

            RoundButton {
                id: retryButton
                objectName: "offlineRetry"
                anchors { top: offlineCard.bottom; topMargin: 20; horizontalCenter: parent.horizontalCenter }
                width: 60
                height: 60
                visible: offlineCard.visible
                icon.source: "qrc:/img/icon_update_white.svg"
                icon.color: "white"
                Material.background: "#066089"
                onClicked: NetworkStatus.forceCheck()

                // The Material round button as it looks at elevation 6, and 12 while pressed, taken
                // from pictures of it (scripts/render-round-button.qml): its own elevation effect
                // draws through two offscreen layers and their shaders, which on software OpenGL
                // cost the first frame more than the rest of the panel.
                background: Item {
                    implicitWidth: 48
                    implicitHeight: 48

                    Image {
                        x: -46
                        y: -46
                        width: 140
                        height: 140
                        source: retryButton.down ? "qrc:/img/round_button_pressed.png" : "qrc:/img/round_button.png"
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        visible: retryButton.hovered || retryButton.visualFocus
                        color: retryButton.Material.rippleColor
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        visible: retryButton.down
                        color: retryButton.Material.rippleColor
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: Qt.PointingHandCursor
                }
            }

            // The web engine's first view is costly: it is made once the first frame is drawn, in
            // the engine's incubation slices; an address announced before waits in `pending`.
            FirstFrame {
                id: firstFrame
            }

            WebView {
                id: webview
                objectName: "loginWebView"

                // The last address the login method announced.
                property string loginUrl: ""

                anchors.fill: parent
                active: firstFrame.shown
                asynchronous: true
                singlePageMode: false
                busy: loginRoot.busy || (!!item && item.busy)
                visible: show && !busy && !loginRoot.hideView
                onLinkActivated: pending = link
                onError: NetworkStatus.forceCheck()
            }

            BusyIndicator {
                objectName: "loginBusy"
                anchors.centerIn: parent
                running: webview.busy
                visible: running
            }
        }
    }
}
