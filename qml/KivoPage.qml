import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.ApplicationSettings 1.0

// The product list: the sort links, the grid of product cards and the welcome text.
Item {
    id: kivoPage
    objectName: "kivoPage"

    property string pageName: "kivopage"
    readonly property int kivoWidth: 300
    readonly property int kivoHeight: root.debugEnabled ? 800 : 400

    PageHeader {
        id: pageHeader
        objectName: "pageHeader"
        anchors { top: parent.top; left: parent.left; right: parent.right }
        z: 2
    }

    GridView {
        id: grid
        objectName: "kivoGrid"
        anchors { top: pageHeader.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: parent.width
        // Whole columns only, centred on the page.
        readonly property int columns: Math.max(1, Math.floor(width / kivoPage.kivoWidth))
        leftMargin: (width - columns * kivoPage.kivoWidth) / 2
        rightMargin: leftMargin
        // The grid only scrolls vertically; a new margin under shown cards moves them with it.
        onLeftMarginChanged: contentX = -leftMargin
        bottomMargin: 100
        model: kivoFilter
        cellWidth: kivoPage.kivoWidth
        cellHeight: kivoPage.kivoHeight
        clip: true
        interactive: ZelkoApp.Login.isLoggedIn
        boundsBehavior: Flickable.DragAndOvershootBounds

        ScrollBar.vertical: ScrollBar {
            objectName: "kivoScrollBar"
            // Shown on the desktop whenever there is something to scroll.
            visible: ApplicationSettings.isDesktop && size < 1
            active: ApplicationSettings.isDesktop
        }

        add: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 } }
        move: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 } }
        remove: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 250 } }

        delegate: Item {
            width: kivoPage.kivoWidth
            height: kivoPage.kivoHeight
            Accessible.role: Accessible.ListItem

            KivoDelegate {
                anchors { fill: parent; margins: 10 }
                kivoData: model.kivo !== undefined ? model.kivo : null
            }
        }

        PropertyAnimation {
            id: scrollUp
            target: grid
            property: "contentY"
            to: grid.originY - grid.topMargin
            easing.type: Easing.OutQuad
        }
    }

    // A new order starts at the top; three links share one order, so the role counts too.
    Connections {
        target: kivoFilter
        function onFilterChanged() { scrollUp.restart() }
        function onSortRoleChanged() { scrollUp.restart() }
    }

    KivoPageOnboarding {
        id: onboarding
        objectName: "kivoPageOnboarding"
        anchors.centerIn: parent
        z: 3
    }

    Rectangle {
        id: headerShadow
        anchors { top: pageHeader.bottom; left: parent.left; right: parent.right }
        height: 3
        z: 2
        opacity: grid.atYBeginning ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 150 } }
        gradient: Gradient {
            GradientStop { position: 0; color: "#30000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
