import QtQuick 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.Platform 1.0

// The drawer that slides in from the right: account actions and the static pages.
Rectangle {
    id: drawer
    color: "#fff"
    width: root.mobile ? root.width : 430

    // Clicks inside the drawer stay in it.
    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: 1
        color: ApplicationSettings.bodyColor
        z: 1
    }

    // The drawer is hidden at the start; its contents are made once the first frame is drawn, in
    // the engine's incubation slices.
    FirstFrame {
        id: firstFrame
    }

    Loader {
        anchors.fill: parent
        active: firstFrame.shown
        asynchronous: true
        sourceComponent: Item {
            Item {
                id: headline
                anchors { top: parent.top; left: parent.left; right: parent.right }
                height: 70

                Text {
                    anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
                    text: "Brisa"
                    font.pixelSize: 30
                    font.family: "VantaHint"
                    font.weight: Font.Black
                    font.bold: true
                    color: "#096088"
                }

                Rectangle {
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: 2
                    color: "#096088"
                }

                Item {
                    objectName: "drawerClose"
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 48
                    height: 48
                    Accessible.role: Accessible.Button
                    Accessible.name: "Menü schließen."
                    Accessible.onPressAction: navigationDrawer.close()

                    Image {
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        sourceSize.width: 30
                        sourceSize.height: 30
                        source: ApplicationSettings.getImagePath("icon_menu_opened_blue.svg")
                    }

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: navigationDrawer.close()
                    }
                }
            }

            Flickable {
                id: list
                objectName: "drawerList"
                anchors { top: headline.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
                clip: true
                readonly property bool fits: topGroup.height + bottomGroup.height <= height
                contentHeight: fits ? height : topGroup.height + bottomGroup.height
                interactive: contentHeight > height

                Column {
                    id: topGroup
                    width: list.width

                    Item {
                        width: parent.width
                        height: 70

                        Text {
                            objectName: "drawerVersion"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 48
                            rightPadding: 12
                            elide: Text.ElideRight
                            leftPadding: 24
                            verticalAlignment: Text.AlignVCenter
                            font.family: "VantaHint"
                            color: "#383838"
                            text: "Version %1 (%2), %3".arg(Platform.appVersion).arg(Platform.buildNumber).arg(Platform.osInfo)
                            Accessible.name: text
                        }
                    }

                    DrawerItem {
                        objectName: "drawerRefresh"
                        text: "Arbeitsplatz aktualisieren"
                        enabled: ZelkoApp.Login.isLoggedIn && NetworkStatus.online
                        onClicked: {
                            if (!NetworkStatus.forceCheck()) {
                                errorPopup.networkError("QML/N: 100")
                                return
                            }
                            navigationDrawer.close()
                            KivoManager.d_getOnlineKivos()
                        }
                    }

                    DrawerItem {
                        objectName: "drawerLogout"
                        text: "Abmelden"
                        enabled: ZelkoApp.Login.isLoggedIn
                        onClicked: {
                            navigationDrawer.close()
                            logoutMessage.show()
                        }
                    }

                    DrawerItem {
                        objectName: "drawerDebug"
                        text: "Debug"
                        visible: root.debugEnabled
                        enabled: root.debugEnabled
                        onClicked: {
                            navigationDrawer.close()
                            debugPopup.visible = !debugPopup.visible
                        }
                    }
                }

                Column {
                    id: bottomGroup
                    width: list.width
                    y: list.fits ? list.height - height : topGroup.height

                    DrawerItem { objectName: "drawerHelp"; text: "Hilfe"; onClicked: root.openStaticPage("help") }
                    DrawerItem { objectName: "drawerImpressum"; text: "Impressum"; onClicked: root.openStaticPage("impressum") }
                    DrawerItem { objectName: "drawerAgb"; text: "AGB"; onClicked: root.openStaticPage("agb") }
                    DrawerItem { objectName: "drawerPrivacy"; text: "Datenschutz"; onClicked: root.openStaticPage("privacy") }
                    DrawerItem { objectName: "drawerTerms"; text: "Nutzungsbedingungen"; onClicked: root.openStaticPage("termsofuse") }
                    Item { width: parent.width; height: 50 }
                }
            }
        }
    }
}
