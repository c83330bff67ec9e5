import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0

Button {
    id: customButton

    property bool hasBorder: true
    property bool inverted: false

    height: 48
    font.pixelSize: 16
    font.capitalization: Font.MixedCase

    contentItem: Label {
        text: customButton.text
        font: customButton.font
        color: customButton.inverted ? ApplicationSettings.blue : "#fff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: customButton.inverted ? "#fff" : ApplicationSettings.blue

        Rectangle {
            visible: customButton.hasBorder
            anchors { fill: parent; bottomMargin: 5 }
            color: "transparent"
            border.width: 2
            border.color: customButton.inverted ? ApplicationSettings.blue : "#fff"
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: customButton.clicked()
    }
}
