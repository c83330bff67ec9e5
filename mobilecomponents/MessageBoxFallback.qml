import QtQuick 2.15
import QtQuick.Window 2.15
import hollin.Mobile.ApplicationSettings 1.0

// Stand-in for a native message box: title, text and up to three buttons. The message box
// object reads the signals and disposes of the window.
Window {
    id: box

    property string text
    property string rejectButtonLabel
    property string acceptButtonLabel
    property string additionalButtonLabel

    signal accepted()
    signal rejected()
    signal additional()

    // Presses the first shown button whose label starts with the key's letter.
    function pressByLetter(letter) {
        if (!letter)
            return false
        var buttons = [additionalButton, acceptButton, rejectButton]
        for (var i = 0; i < buttons.length; ++i) {
            var b = buttons[i]
            if (b.visible && b.text.charAt(0).toLowerCase() === letter) {
                b.clicked()
                return true
            }
        }
        return false
    }

    modality: Qt.ApplicationModal
    visible: true
    color: ApplicationSettings.bodyColor
    width: content.width + 20
    height: content.height + 20
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    component DialogButton: Rectangle {
        property alias text: label.text
        signal clicked()

        objectName: "button:" + text
        visible: text !== ""
        implicitWidth: Math.max(80, label.implicitWidth + 24)
        implicitHeight: label.implicitHeight + 14
        radius: 3
        color: area.pressed ? "#dddddd" : "#ffffff"
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: ApplicationSettings.textColor
            font.pixelSize: 14
        }
        MouseArea {
            id: area
            anchors.fill: parent
            onClicked: parent.clicked()
        }
    }

    Item {
        id: keys
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: box.close()
        Keys.onReturnPressed: (acceptButton.visible ? acceptButton : rejectButton).clicked()
        Keys.onEnterPressed: (acceptButton.visible ? acceptButton : rejectButton).clicked()
        Keys.onReleased: event.accepted = box.pressByLetter(event.text)
    }

    Column {
        id: content
        x: 10
        y: 10
        spacing: 12
        width: Math.max(titleText.visible ? titleText.implicitWidth : 0, messageText.width, buttonRow.implicitWidth)

        Text {
            id: titleText
            objectName: "title"
            text: box.title
            visible: text !== ""
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 16
            color: ApplicationSettings.textColor
        }
        Text {
            id: messageText
            objectName: "text"
            text: box.text
            visible: text !== ""
            width: Math.min(implicitWidth, 500)
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: ApplicationSettings.textColor
        }
        Item {
            width: content.width
            height: buttonRow.implicitHeight
            Row {
                id: buttonRow
                anchors.right: parent.right
                spacing: 8
                DialogButton { id: additionalButton; text: box.additionalButtonLabel; onClicked: box.additional() }
                DialogButton { id: acceptButton; text: box.acceptButtonLabel; onClicked: box.accepted() }
                DialogButton { id: rejectButton; text: box.rejectButtonLabel; onClicked: box.rejected() }
            }
        }
    }
}
