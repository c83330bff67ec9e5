import QtQuick 2.15
import QtQuick.Controls 2.15

// Dims its parent and swallows clicks while active.
Rectangle {
    id: pageBusy

    property bool active: false
    property int timeoutInterval: -1

    signal timeout()
    signal dimPage()
    signal unDimPage()

    anchors.fill: parent
    color: "#50000000"
    opacity: active ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }

    onActiveChanged: active ? dimPage() : unDimPage()

    MouseArea {
        anchors.fill: parent
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: 50
        height: 50
        running: pageBusy.active
    }

    Timer {
        interval: Math.max(1, pageBusy.timeoutInterval)
        running: pageBusy.active && pageBusy.timeoutInterval > 0
        onTriggered: pageBusy.timeout()
    }
}
