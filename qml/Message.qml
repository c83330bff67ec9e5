import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0

// A confirmation message over its parent with one or two buttons; the first runs the action.
Rectangle {
    id: message

    property string text: ""
    property string firstText: ""
    property string secondText: ""
    property bool isOpen: false

    signal show()
    signal close()
    signal doAction()

    onShow: isOpen = true
    onClose: isOpen = false
    onDoAction: isOpen = false

    anchors.fill: parent
    color: "#80333333"
    border.width: 2
    border.color: ApplicationSettings.bodyColor
    opacity: isOpen ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    MouseArea {
        anchors.fill: parent
        onClicked: message.close()
    }

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: root.mobile ? message.width - 2 * root.sideSpacing : 400
        height: column.height
        color: "white"

        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            width: parent.width

            Text {
                objectName: "messageText"
                width: parent.width
                padding: root.sideSpacing / 2
                text: message.text
                font.pixelSize: 16
                lineHeight: 1.1
                color: "black"
                wrapMode: Text.WordWrap
            }

            Item {
                width: parent.width
                height: 50

                Row {
                    anchors.fill: parent

                    Rectangle {
                        objectName: "messageFirstButton"
                        width: message.secondText !== "" ? parent.width / 2 : parent.width
                        height: 50
                        color: ApplicationSettings.bodyColor
                        Accessible.role: Accessible.Button
                        Accessible.name: message.firstText
                        Accessible.onPressAction: message.doAction()

                        Label {
                            anchors.centerIn: parent
                            text: message.firstText
                            color: "white"
                            font.bold: true
                            font.pixelSize: 16
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: message.doAction()
                        }
                    }

                    Rectangle {
                        objectName: "messageSecondButton"
                        width: parent.width / 2
                        height: 50
                        visible: message.secondText !== ""
                        color: ApplicationSettings.bodyColor
                        Accessible.role: Accessible.Button
                        Accessible.name: message.secondText
                        Accessible.onPressAction: message.close()

                        Label {
                            anchors.centerIn: parent
                            text: message.secondText
                            color: "white"
                            font.bold: true
                            font.pixelSize: 16
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: message.close()
                        }
                    }
                }

                Rectangle {
                    visible: message.secondText !== ""
                    x: parent.width / 2
                    y: parent.height - height - 5
                    width: 1
                    height: 40
                    color: "white"
                }
            }
        }
    }
}
