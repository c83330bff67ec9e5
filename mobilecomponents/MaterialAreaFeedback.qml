import QtQuick 2.15 as QQ
import hollin.Mobile 1.6 as Tamo

// The touch ripple of MaterialArea: a circle that grows from the press point and fades out.
QQ.Item {
    id: feedback

    property color color: "#000000"
    property bool round: false
    property bool pressed: false
    property real pressX: width / 2
    property real pressY: height / 2

    clip: !round

    function start(x, y) {
        pressX = x
        pressY = y
        ripple.opacity = 0.66
        grow.restart()
    }

    QQ.Rectangle {
        id: ripple
        readonly property real reach: 2 * Math.sqrt(feedback.width * feedback.width + feedback.height * feedback.height)
        property real size: 0
        x: feedback.pressX - size / 2
        y: feedback.pressY - size / 2
        width: size
        height: size
        radius: size / 2
        color: feedback.color
        opacity: 0
    }

    QQ.ParallelAnimation {
        id: grow
        Tamo.NumberAnimation { target: ripple; property: "size"; from: 0; to: ripple.reach; length: 440 }
    }

    Tamo.NumberAnimation {
        id: fade
        target: ripple
        property: "opacity"
        to: 0
    }

    onPressedChanged: if (!pressed) fade.restart()
}
