import QtQuick 2.15

// One row of the navigation drawer.
Rectangle {
    id: drawerItem

    property alias text: label.text
    property alias label: label
    property alias hairlineColor: hairline.color
    property alias mouseArea: mouseArea

    signal clicked()

    width: parent ? parent.width : 0
    height: 48
    color: mouseArea.containsMouse ? "#E5EFF3" : "#fff"

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: drawerItem.clicked()

    Text {
        id: label
        anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
        font.family: "VantaHint"
        color: !drawerItem.enabled ? "#ccc" : mouseArea.containsMouse ? "#096088" : "#383838"
        Accessible.ignored: true
    }

    Rectangle {
        id: hairline
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 2
        color: "#E4E4E4"
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: drawerItem.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: drawerItem.clicked()
    }
}
