import QtQuick 2.15

// A short notice along the top of its parent that fades after `duration` ms.
Rectangle {
    id: toast

    property string text: ""
    property int duration: 10000

    function show(text) {
        toast.text = text
        toast.opacity = 1
        hideTimer.restart()
    }

    width: parent ? parent.width : 0
    height: label.height
    color: "white"
    radius: 15
    border.width: 2
    border.color: "green"
    opacity: 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }

    Text {
        id: label
        anchors { left: parent.left; right: parent.right; margins: 15 }
        topPadding: 15
        bottomPadding: 15
        text: toast.text
        color: "green"
        font.pixelSize: 16
        lineHeight: 1.1
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    Timer {
        id: hideTimer
        interval: toast.duration
        onTriggered: toast.opacity = 0
    }
}
