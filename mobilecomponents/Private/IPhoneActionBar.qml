import QtQuick 2.15 as QQ
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// The IPhone form of the action bar: 50 dp high, a back button on inner pages, a menu button
// where the page has a navigation drawer, and the title (a tap on it asks to scroll to the top).
QQ.Rectangle {
    id: body

    property QQ.Item actionBar
    readonly property bool canGoBack: actionBar ? !actionBar.main || actionBar.inner || actionBar.popup : false
    readonly property bool showsMenu: actionBar ? actionBar.hasNavigationDrawer && !canGoBack : false

    height: Units.dp(50)
    color: ApplicationSettings.colors ? ApplicationSettings.colors.body : ApplicationSettings.bodyColor

    Tamo.Label {
        objectName: "actionBarTitle"
        anchors.centerIn: parent
        width: parent.width - 2 * Units.dp(60)
        center: true
        text: body.actionBar ? body.actionBar.title : ""
        pixelSize: 17
        bold: true
        textColor: "white"
        maximumLineCount: 1
        wrapMode: QQ.Text.NoWrap
        elide: body.actionBar && body.actionBar.elided ? QQ.Text.ElideRight : QQ.Text.ElideNone

        QQ.MouseArea {
            anchors.fill: parent
            onClicked: if (body.actionBar) body.actionBar.top()
        }
    }

    Tamo.MaterialArea {
        objectName: "actionBarBack"
        visible: body.canGoBack
        anchors.left: parent.left
        width: Units.dp(50)
        height: parent.height
        onClicked: body.actionBar.back()
        onPressAndHold: body.actionBar.home()
        Tamo.Image {
            anchors.centerIn: parent
            width: Units.dp(24)
            height: width
            autoSvg: true
            source: Qt.resolvedUrl("../img/back_ios.svg")
        }
    }

    Tamo.MaterialArea {
        objectName: "actionBarMenu"
        visible: body.showsMenu
        anchors.right: parent.right
        width: Units.dp(50)
        height: parent.height
        onClicked: body.actionBar.drawer()
        Tamo.Image {
            anchors.centerIn: parent
            width: Units.dp(24)
            height: width
            autoSvg: true
            source: Qt.resolvedUrl("../img/menu_ios.svg")
        }
    }
}
