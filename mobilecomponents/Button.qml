import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import QtQuick.Controls.Styles 1.4 as Styles
import QtGraphicalEffects 1.15 as Effects
import hollin.Mobile 1.6 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// A button in the configuration's colours: bold text, an optional tinted icon, a busy state,
// and with `pushFeedback` a small shrink while pressed.
Controls.Button {
    id: button

    property real pixelSize: 30
    property bool round: false
    property bool bold: true
    property int capitalization: QQ.Font.MixedCase
    property url iconSource: ""
    property color iconTint: textColor
    property bool busy: false
    property bool disabled: false
    property bool pushFeedback: false
    property color buttonColor: ApplicationSettings.colors ? ApplicationSettings.colors.button : ApplicationSettings.buttonColor
    property color textColor: ApplicationSettings.colors ? ApplicationSettings.colors.white : "white"
    property color borderColor: buttonColor

    enabled: !disabled && !busy
    implicitHeight: Units.dp(pixelSize * 2.5)
    implicitWidth: Math.max(implicitHeight, content.implicitWidth + implicitHeight)
    scale: pushFeedback && pressed ? 0.96 : 1

    QQ.Behavior on scale {
        Tamo.NumberAnimation { length: 110 }
    }

    style: Styles.ButtonStyle {
        background: QQ.Rectangle {
            radius: button.round ? height / 2 : Units.dp(4)
            color: button.buttonColor
            opacity: button.enabled || button.busy ? 1 : 0.5
            border.width: Units.dp(3)
            border.color: button.borderColor
        }
        label: QQ.Item {
            implicitWidth: labelRow.implicitWidth
            implicitHeight: labelRow.implicitHeight

            QQ.Row {
                id: labelRow
                anchors.centerIn: parent
                spacing: Units.dp(10)
                visible: !button.busy

                QQ.Item {
                    visible: button.iconSource.toString() !== ""
                    width: visible ? Units.dp(button.pixelSize) : 0
                    height: width
                    anchors.verticalCenter: parent.verticalCenter
                    Tamo.Image {
                        id: icon
                        anchors.fill: parent
                        autoSvg: true
                        source: button.iconSource
                        visible: false
                    }
                    Effects.ColorOverlay {
                        anchors.fill: icon
                        source: icon
                        color: button.iconTint
                    }
                }
                Tamo.Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: button.text
                    textFormat: QQ.Text.PlainText
                    pixelSize: button.pixelSize
                    noScaling: true
                    bold: button.bold
                    font.capitalization: button.capitalization
                    textColor: button.textColor
                    wrapMode: QQ.Text.NoWrap
                }
            }

            Tamo.BusyIndicator {
                active: button.busy
                size: button.pixelSize * 1.5
            }
        }
    }

    // Keeps the content's size known to the button before the style has been built.
    QQ.Item {
        id: content
        visible: false
        implicitWidth: sizer.implicitWidth + (button.iconSource.toString() !== "" ? Units.dp(button.pixelSize + 10) : 0)
        Tamo.Label {
            id: sizer
            text: button.text
            textFormat: QQ.Text.PlainText
            pixelSize: button.pixelSize
            noScaling: true
            bold: button.bold
            wrapMode: QQ.Text.NoWrap
        }
    }
}
