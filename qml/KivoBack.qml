import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0

// The back of a product card: the product's details and its online link.
Rectangle {
    id: kivoBack

    property Item card: null
    readonly property QtObject kivo: card ? card.kivoData : null
    readonly property string title: kivo ? kivo.titel : ""
    readonly property string subtitle: kivo ? kivo.subtitle : ""
    readonly property string bestandteil: kivo ? kivo.bestandteil : ""
    readonly property string klassenstufe: kivo ? kivo.klassenstufe : ""
    readonly property string description: kivo ? kivo.description : ""
    readonly property string productNumber: kivo ? kivo.productNumber : ""
    readonly property QtObject packages: kivo ? kivo.additionalInfos : null

    color: "#096088"
    Accessible.ignored: root.popupOpen || !(card && card.flipped)

    KivoButton {
        objectName: "closeButton"
        anchors { top: parent.top; right: parent.right; margins: 5 }
        width: 38
        buttonIcon: ApplicationSettings.getImagePath("icon_close.svg")
        Accessible.name: qsTr("Zurück.")
        onClicked: kivoBack.card.pressed_info()
    }

    Image {
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 5 }
        width: 15
        height: 15
        rotation: 270
        source: ApplicationSettings.getImagePath("icon_back.svg")
        sourceSize { width: 15; height: 15 }
        opacity: flick.atYBeginning ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Image {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 5 }
        width: 15
        height: 15
        rotation: 90
        source: ApplicationSettings.getImagePath("icon_back.svg")
        sourceSize { width: 15; height: 15 }
        opacity: flick.atYEnd ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Flickable {
        id: flick
        anchors { fill: parent; topMargin: 38; leftMargin: 15; rightMargin: 15; bottomMargin: 29 }
        clip: true
        flickableDirection: Flickable.VerticalFlick
        interactive: contentHeight > height
        contentWidth: width
        contentHeight: Math.max(height, details.height + onlineButton.height)

        Column {
            id: details
            objectName: "backDetails"
            width: flick.width

            BackText {
                objectName: "backTitle"
                visible: kivoBack.title !== ""
                text: kivoBack.title
                font.pixelSize: 16
                font.bold: true
                lineHeight: 0.9
            }
            Item { width: 1; height: 5 }

            BackText {
                visible: kivoBack.subtitle !== ""
                text: kivoBack.subtitle
            }
            Item { width: 1; height: 10 }

            BackText {
                visible: kivoBack.bestandteil !== "" && kivoBack.klassenstufe !== ""
                text: kivoBack.bestandteil + " " + kivoBack.klassenstufe
            }
            Item { width: 1; height: 10 }

            BackText {
                visible: kivoBack.description !== ""
                text: kivoBack.description
            }
            Item { width: 1; height: 10 }

            BackText {
                objectName: "isbnText"
                visible: kivoBack.productNumber !== ""
                text: qsTr("ISBN: %1").arg(kivoBack.productNumber)
            }
            Item { width: 1; height: 10 }

            Repeater {
                objectName: "packageLines"
                model: kivoBack.packages

                BackText {
                    readonly property QtObject info: model.infos !== undefined ? model.infos : null
                    text: (index === 0 ? (kivoBack.packages.count > 1 ? qsTr("Paketgrößen: ") : qsTr("Paketgröße: ")) : "")
                          + (info ? info.title + " " + root.formatFileSize(info.sizeUncompressed) : "")
                }
            }
            Item { width: 1; height: 10 }

            BackText {
                objectName: "updateNote"
                visible: !!kivoBack.kivo && kivoBack.kivo.updateAvailable
                text: qsTr("Für dieses Produkt ist ein Update verfügbar.")
                font.bold: true
                color: "#ff6600"
            }
            Item { width: 1; height: 16 }
        }

        CustomButton {
            id: onlineButton
            objectName: "onlineButton"
            anchors { left: parent.left; right: parent.right; leftMargin: 6; rightMargin: 6 }
            y: Math.max(details.height, flick.height - height)
            inverted: true
            text: qsTr("online im Browser öffnen")
            Accessible.name: text
            onClicked: kivoBack.card.pressed_online()
        }
    }

    component BackText: Label {
        width: parent ? parent.width : 0
        color: "#fff"
        wrapMode: Text.WordWrap
        font.pixelSize: 14
    }
}
