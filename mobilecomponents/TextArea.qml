import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import QtQuick.Controls.Styles 1.4 as Styles
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// A multi-line field with a placeholder text or image, shown while empty (and, with
// `keepPlaceholderOnFocus`, also while focused).
Controls.TextArea {
    id: field

    property string placeholder
    property url placeholderSource: ""
    property int placeholderAlignment: QQ.Text.AlignLeft
    property bool keepPlaceholderOnFocus: true
    property real pixelSize: 28
    property real borderWidth: Math.max(1, Units.dp(1))
    property color borderColor: "#b3b3b3"
    property color backgroundColor: ApplicationSettings.colors ? ApplicationSettings.colors.white : "white"
    readonly property bool placeholderShown: text === "" && (keepPlaceholderOnFocus || !activeFocus)

    font.pixelSize: Units.dp(pixelSize)
    wrapMode: QQ.TextEdit.Wrap
    implicitHeight: Units.dp(pixelSize * 6)

    style: Styles.TextAreaStyle {
        textColor: ApplicationSettings.textColor
        backgroundColor: "transparent"
        frame: QQ.Rectangle {
            color: field.backgroundColor
            border.width: field.borderWidth
            border.color: field.activeFocus ? ApplicationSettings.bodyColor : field.borderColor
            radius: Units.dp(4)
        }
    }

    Tamo.Label {
        objectName: "placeholderText"
        anchors.fill: parent
        anchors.leftMargin: Units.dp(12)
        anchors.rightMargin: Units.dp(12)
        visible: field.placeholderShown && field.placeholderSource.toString() === ""
        text: field.placeholder
        textFormat: QQ.Text.PlainText
        fontSize: field.font.pixelSize
        textColor: "#999999"
        horizontalAlignment: field.placeholderAlignment
        verticalAlignment: QQ.Text.AlignTop
        anchors.topMargin: Units.dp(8)
    }

    Tamo.Image {
        objectName: "placeholderImage"
        anchors.verticalCenter: parent.verticalCenter
        x: field.placeholderAlignment === QQ.Text.AlignRight ? parent.width - width - Units.dp(12)
           : field.placeholderAlignment === QQ.Text.AlignHCenter ? (parent.width - width) / 2 : Units.dp(12)
        height: parent.height * 0.6
        width: height
        autoSvg: true
        visible: field.placeholderShown && field.placeholderSource.toString() !== ""
        source: field.placeholderSource
    }
}
