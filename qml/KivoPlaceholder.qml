import QtQuick 2.15

// The grey skeleton of a card whose product is not ready.
Rectangle {
    id: placeholder
    color: "white"

    Column {
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomRow.top }
        anchors { leftMargin: 15; rightMargin: 15; topMargin: 15; bottomMargin: 5 }
        opacity: 0.3
        spacing: 5

        Item { width: 1; height: 1 }

        Item {
            width: 122
            height: 165 + 5

            Rectangle {
                x: 13
                width: 120
                height: 22
                color: "#096088"
            }
            Rectangle {
                y: 5
                width: 122
                height: 165
                color: "#096088"
            }
        }

        Item { width: 1; height: 1 }

        Bar { width: parent.width * 0.4; height: 20; color: Qt.darker("#B4CFDB") }
        Bar { width: parent.width * 0.8 }
        Bar { width: parent.width * 0.9 }
        Item { width: 1; height: 1 }
        Bar { width: parent.width * 0.9 }
        Item { width: 1; height: 15 }
        Bar { width: parent.width * 0.9; height: 10 }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: bottomRow.top; bottomMargin: 5 }
        height: 2
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#16000000" }
        }
    }

    Item {
        id: bottomRow
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 15; rightMargin: 15; bottomMargin: 5 }
        height: 38

        Rectangle {
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            width: 30
            height: 30
            color: Qt.darker("#E4E4E4")
        }
        Rectangle {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            width: 30
            height: 30
            color: Qt.darker("#E4E4E4")
        }
    }

    component Bar: Rectangle {
        height: 15
        color: Qt.darker("#E5EFF3")
    }
}
