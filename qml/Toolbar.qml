import QtQuick 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0

// The bar across the top: logo, refresh, user and the drawer's menu button.
Rectangle {
    id: toolbar
    color: ApplicationSettings.blue

    Image {
        anchors { top: parent.bottom; left: parent.left; right: parent.right }
        // header.svg (1200 × 6) is the same all along its width: drawn narrow at the height shown
        // and stretched, it looks as drawn at full width and fits the scene graph's texture atlas,
        // so the first frame draws it in the same state as the other images.
        height: Math.round(width * 6 / 1200)
        source: ApplicationSettings.getImagePath("header.svg")
        fillMode: Image.Stretch
        sourceSize { width: 64; height: Math.max(1, height) }
    }

    Item {
        id: logoBox
        anchors { left: parent.left; leftMargin: root.mobile ? root.sideSpacing / 4 : root.sideSpacing; verticalCenter: parent.verticalCenter }
        width: 78
        height: 40

        Image {
            anchors.centerIn: parent
            width: 80
            height: 40
            source: ApplicationSettings.getImagePath("zelko_logo.svg")
            sourceSize.width: 80
            sourceSize.height: 40
            smooth: true
        }
    }

    Row {
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        spacing: 40

        Row {
            id: userGroup
            objectName: "toolbarUser"
            height: parent.height
            spacing: 0
            visible: ZelkoApp.Login.isLoggedIn

            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter

                Image {
                    id: refreshIcon
                    anchors.fill: parent
                    source: ApplicationSettings.getImagePath("icon_update_white.svg")
                    sourceSize.width: 20
                    sourceSize.height: 20

                    readonly property bool busy: KivoManager.busy || NetworkStatus.busy
                    onBusyChanged: if (busy && !spin.running) spin.start()
                    Component.onCompleted: if (busy) spin.start()

                    // Each turn runs to its end; another follows while still busy.
                    NumberAnimation {
                        id: spin
                        target: refreshIcon
                        property: "rotation"
                        from: 0
                        to: 720
                        duration: 1200
                        easing.type: Easing.InOutCubic
                        onFinished: if (refreshIcon.busy) start()
                    }
                }

                Text {
                    anchors.centerIn: parent
                    visible: KivoManager.showWarningIcon
                    text: "!"
                    color: "red"
                    font.bold: true
                }

                MouseArea {
                    objectName: "toolbarRefresh"
                    anchors { fill: parent; margins: -5 }
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: "Arbeitsplatz aktualisieren"
                    onClicked: {
                        refreshWatcher.enabled = true
                        if (!NetworkStatus.forceCheck()) {
                            errorPopup.networkError("QML/P: 5")
                            return
                        }
                        KivoManager.getOnlineKivos()
                    }
                }

                Connections {
                    id: refreshWatcher
                    target: NetworkStatus
                    enabled: false
                    function onFinished() {
                        refreshWatcher.enabled = false
                        if (!NetworkStatus.online)
                            errorPopup.networkError("QML/P: 5")
                    }
                }
            }

            Image {
                width: height
                height: toolbar.height
                anchors.verticalCenter: parent.verticalCenter
                source: ApplicationSettings.getImagePath("icon_account.svg")
                sourceSize.width: width
                sourceSize.height: height
            }

            Text {
                objectName: "toolbarUserName"
                anchors.verticalCenter: parent.verticalCenter
                text: ZelkoApp.Login.user ? ZelkoApp.Login.user.displayName : ""
                color: "white"
                font.pixelSize: 14
                Accessible.ignored: root.popupOpen
            }
        }

        Item {
            id: menuButton
            objectName: "menuButton"
            width: height
            height: toolbar.height
            enabled: !root.isStaticPageActive
            Accessible.role: Accessible.Button
            Accessible.name: "Menü " + (navigationDrawer.opened ? "schließen" : "öffnen") + "."
            Accessible.onPressAction: root.toggleNavigationDrawer()

            Image {
                anchors.centerIn: parent
                width: 30
                height: 30
                sourceSize.width: 30
                sourceSize.height: 30
                source: ApplicationSettings.getImagePath(navigationDrawer.opened ? "icon_menu_opened.svg" : "icon_menu_closed.svg")
                opacity: root.isStaticPageActive ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 250 } }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.toggleNavigationDrawer()
            }
        }
    }
}
