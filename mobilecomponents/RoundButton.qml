import QtQuick 2.15 as QQ
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// A circular button with an icon in the circle and a label below it.
QQ.MouseArea {
    id: button

    property real pixelRadius: 90
    property real iconRatio: 0.55
    property url iconSource: ""
    property string text
    property bool disabled: false
    property bool busy: false
    property color color: ApplicationSettings.colors ? ApplicationSettings.colors.button : ApplicationSettings.buttonColor

    enabled: !disabled && !busy
    width: Math.max(circle.width, caption.implicitWidth)
    height: circle.height + (text !== "" ? caption.implicitHeight + Units.dp(8) : 0)

    QQ.Rectangle {
        id: circle
        anchors.horizontalCenter: parent.horizontalCenter
        width: Units.dp(button.pixelRadius)
        height: width
        radius: width / 2
        color: button.pressed ? Qt.darker(button.color, 1.2) : button.color
        opacity: button.disabled ? 0.5 : 1

        Tamo.Image {
            anchors.centerIn: parent
            width: parent.width * button.iconRatio
            height: width
            autoSvg: true
            source: button.iconSource
            visible: !button.busy
        }
        Tamo.BusyIndicator {
            active: button.busy
            size: button.pixelRadius * button.iconRatio
        }
    }

    Tamo.Label {
        id: caption
        anchors.top: circle.bottom
        anchors.topMargin: Units.dp(8)
        anchors.horizontalCenter: parent.horizontalCenter
        visible: button.text !== ""
        text: button.text
        textFormat: QQ.Text.PlainText
        pixelSize: 24
        center: true
        wrapMode: QQ.Text.NoWrap
    }
}
