import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0

// Asks before an installed product is deleted from the device.
Popup {
    id: kivoRemove

    property QtObject kivoData: null

    function removeNow() {
        const kivo = kivoData
        if (kivo) {
            // A running transfer would write into the folder being removed.
            if (kivo.downloading)
                kivo.abortDownload()
            kivo.remove()
        }
        close()
        KivoManager.refreshKivos()
    }

    objectName: "kivoRemove"
    modal: false
    focus: true
    padding: 0
    x: root.mobile || !parent ? 0 : (parent.width - width) / 2
    y: root.mobile || !parent ? 0 : (parent.height - height) / 2
    width: root.mobile && parent ? parent.width : 400
    height: root.mobile && parent ? parent.height : box.height
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    background: null

    contentItem: Rectangle {
        objectName: "removeBackdrop"
        color: "#80333333"
        border.width: 2
        border.color: ApplicationSettings.bodyColor

        MouseArea {
            anchors.fill: parent
            onClicked: kivoRemove.close()
        }

        Rectangle {
            id: box
            anchors.centerIn: parent
            width: root.mobile ? kivoRemove.width - 2 * root.sideSpacing : 400
            height: column.height
            color: "white"

            // Clicks on the box stay in it.
            MouseArea {
                anchors.fill: parent
            }

            Column {
                id: column
                width: parent.width

                Text {
                    objectName: "removeText"
                    width: parent.width
                    padding: root.sideSpacing / 2
                    text: qsTr("Möchten Sie dieses Produkt von Ihrem Gerät löschen? Bitte synchronisieren Sie ggf. Ihre Anmerkungen und Notizen im Produkt.")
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

                        RemoveButton {
                            objectName: "removeNow"
                            text: qsTr("Jetzt löschen")
                            onClicked: kivoRemove.removeNow()
                        }

                        RemoveButton {
                            objectName: "removeBack"
                            text: qsTr("Zurück")
                            onClicked: kivoRemove.close()
                        }
                    }

                    Rectangle {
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

    component RemoveButton: Rectangle {
        id: button
        property string text
        signal clicked()

        width: parent.width / 2
        height: 50
        color: ApplicationSettings.bodyColor
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()

        Label {
            anchors.centerIn: parent
            text: button.text
            color: "white"
            font.bold: true
            font.pixelSize: 16
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: button.clicked()
        }
    }
}
