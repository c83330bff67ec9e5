import QtQuick 2.15
import "Private"

// A square icon button.
HoverableButton {
    id: kivoButton

    property alias buttonIcon: icon.source

    width: visible && parent ? parent.width : 0
    height: width

    Accessible.role: Accessible.Button
    Accessible.onPressAction: kivoButton.clicked()

    contentItem: Item {
        Image {
            id: icon
            anchors.fill: parent
            anchors.margins: 5
            fillMode: Image.PreserveAspectFit
            smooth: true
            sourceSize.width: kivoButton.width
            sourceSize.height: kivoButton.height
        }
    }
}
