import QtQuick 2.15
import QtQuick.Controls 2.15

// A transparent button area: a hover-enabled tool button under a click area with a pointing hand.
Rectangle {
    id: hoverableButton
    color: "transparent"

    property alias contentItem: toolButton.contentItem
    signal clicked()

    ToolButton {
        id: toolButton
        anchors.fill: parent
        hoverEnabled: true
        padding: 0
        focusPolicy: Qt.NoFocus
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: hoverableButton.clicked()
    }
}
