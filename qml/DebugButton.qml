import QtQuick 2.15
import QtQuick.Controls 2.15
import "Private"

HoverableButton {
    property alias mytext: label.text

    width: 75
    height: 75
    color: "lightgrey"

    Label {
        id: label
        anchors.centerIn: parent
        text: " "
        color: "red"
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
    }
}
