import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import QtQuick.Controls.Styles 1.4 as Styles
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// A square text button with a border and an optional gradient.
Controls.Button {
    id: button

    property real pixelSize: 30
    property real borderWidth: Units.dp(3)
    property real radius: 0
    property QQ.Gradient gradient: null
    property color buttonColor: ApplicationSettings.colors ? ApplicationSettings.colors.button : ApplicationSettings.buttonColor
    property color textColor: ApplicationSettings.colors ? ApplicationSettings.colors.white : "white"
    property color borderColor: Qt.darker(buttonColor, 1.2)

    implicitHeight: Units.dp(pixelSize * 2.5)

    style: Styles.ButtonStyle {
        background: QQ.Rectangle {
            radius: button.radius
            color: button.pressed ? Qt.darker(button.buttonColor, 1.2) : button.buttonColor
            gradient: button.gradient
            border.width: button.borderWidth
            border.color: button.borderColor
            opacity: button.enabled ? 1 : 0.5
        }
        label: Tamo.Label {
            text: button.text
            textFormat: QQ.Text.PlainText
            pixelSize: button.pixelSize
            noScaling: true
            textColor: button.textColor
            center: true
            verticalAlignment: QQ.Text.AlignVCenter
            wrapMode: QQ.Text.NoWrap
        }
    }
}
