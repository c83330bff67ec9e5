import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0
import "Private"

// The front of a product card.
Rectangle {
    id: kivoFront

    property Item card: null
    readonly property QtObject kivo: card ? card.kivoData : null
    readonly property bool installed: !!kivo && kivo.status !== ZelkoApp.Kivo.NoPackage
    readonly property bool busy: !!kivo && (kivo.downloading || kivo.extracting)
    readonly property string title: kivo ? kivo.titel : ""
    readonly property bool debug: root.debugEnabled

    color: "#FFFFFF"
    opacity: card && card.ready ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 250 } }
    Accessible.ignored: root.popupOpen || (card && card.flipped)

    Flickable {
        id: flick
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomRow.top }
        anchors { leftMargin: 15; rightMargin: 15; topMargin: 15; bottomMargin: 5 }
        clip: true
        flickableDirection: Flickable.VerticalFlick
        interactive: contentHeight > height
        contentWidth: width
        contentHeight: Math.max(height, content.height + stateLine.height + 10)

        Column {
            id: content
            objectName: "frontContent"
            width: flick.width
            opacity: kivoFront.installed ? 1 : 0.3

            Item {
                width: 140
                height: cover.height

                Image {
                    id: cover
                    objectName: "cover"
                    width: 140
                    fillMode: Image.PreserveAspectFit
                    cache: true
                    source: kivoFront.kivo && kivoFront.kivo.ready && String(kivoFront.kivo.coverUrl) !== ""
                            ? kivoFront.kivo.coverUrl : ApplicationSettings.getImagePath("noImage.png")
                }

                HoverableButton {
                    id: coverButton
                    objectName: "coverButton"
                    anchors.fill: cover
                    enabled: kivoFront.installed
                    visible: enabled
                    onClicked: {
                        const kivo = kivoFront.kivo
                        if (!kivo)
                            return
                        kivo.replaceTrackingJS()
                        root.openBrowserPage({ kivoId: kivo.dienstId, entrypoint: kivo.entrypoint })
                        kivo.clicked()
                        kivoFilter.invalidateFilter()
                    }
                }
            }

            Item { width: 1; height: 10 }

            Label {
                objectName: "titleLabel"
                width: parent.width
                text: kivoFront.title
                maximumLineCount: 3
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                font.pixelSize: 16
                font.bold: true
                color: ApplicationSettings.blue
            }

            Label {
                objectName: "subtitleLabel"
                width: parent.width
                topPadding: 4
                text: kivoFront.kivo ? kivoFront.kivo.subtitle : ""
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                font.pixelSize: 14
                color: ApplicationSettings.blue
            }

            Item { width: 1; height: 10 }

            Label {
                width: parent.width
                text: kivoFront.kivo ? kivoFront.kivo.bestandteil : ""
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: 12
                color: ApplicationSettings.blue
            }

            Column {
                objectName: "debugLines"
                width: parent.width
                visible: kivoFront.debug

                Repeater {
                    model: kivoFront.debug && kivoFront.kivo ? [
                        "ID: <b><font color=\"blue\">" + kivoFront.kivo.dienstId + "</font></b>",
                        "BookshelfID: <font color=\"blue\">" + kivoFront.kivo.bookshelfId + "</font>",
                        "UserID: <font color=\"blue\">" + kivoFront.kivo.userId + "</font>",
                        "CustomerID: <font color=\"blue\">" + kivoFront.kivo.customerId + "</font>",
                        "",
                        "Status: <font color=\"red\">" + kivoFront.kivo.statusToText + "</font>",
                        "<font color=\"blue\">" + kivoFront.kivo.versions + "</font>",
                        "From: <font color=\"blue\">" + kivoFront.kivo.fromDate + "</font>",
                        "",
                        "UpdateAvailable: <font color=\"blue\">" + kivoFront.kivo.updateAvailable + "</font>",
                        "Demo: <font color=\"blue\">" + kivoFront.kivo.isDemo + "</font>",
                        "Downloading: <font color=\"blue\">" + kivoFront.kivo.downloading + "</font>",
                        "Extracting: <font color=\"blue\">" + kivoFront.kivo.extracting + "</font>"
                    ] : []

                    Label {
                        width: parent.width
                        height: modelData === "" ? 10 : implicitHeight
                        text: modelData
                        textFormat: Text.StyledText
                        wrapMode: Text.WrapAnywhere
                        font.pixelSize: 14
                        color: ApplicationSettings.orange
                    }
                }

                Item { width: 1; height: 5 }
            }
        }

        Label {
            id: stateLine
            objectName: "stateLine"
            anchors { top: content.bottom; topMargin: 10 }
            readonly property bool shown: !!kivoFront.kivo
                                          && (kivoFront.kivo.downloading || kivoFront.kivo.extracting || kivoFront.kivo.recentlyDownloaded)
            opacity: shown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
            text: !kivoFront.kivo ? ""
                : kivoFront.kivo.recentlyDownloaded ? "Produkt ist erfolgreich heruntergeladen"
                : kivoFront.kivo.extracting ? "Produkt wird entpackt."
                : kivoFront.kivo.downloading ? "Produkt wird heruntergeladen." : ""
            color: kivoFront.kivo && kivoFront.kivo.recentlyDownloaded ? "green" : ApplicationSettings.accentColor
            font.pixelSize: 14
            wrapMode: Text.NoWrap
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: bottomRow.top; bottomMargin: 5 }
        height: 2
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#20000000" }
        }
    }

    Row {
        id: bottomRow
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 10; bottomMargin: 5 }
        height: 38
        spacing: 15

        KivoButton {
            objectName: "updateButton"
            width: visible ? 38 : 0
            visible: !!kivoFront.kivo && kivoFront.kivo.updateAvailable
            buttonIcon: ApplicationSettings.getImagePath("icon_update.svg")
            Accessible.name: kivoFront.title + " updaten."
            onClicked: kivoFront.card.pressed_update()
        }

        KivoButton {
            objectName: "downloadButton"
            width: visible ? 38 : 0
            visible: !!kivoFront.kivo && kivoFront.kivo.status !== ZelkoApp.Kivo.CompletePackage && !kivoFront.kivo.updateAvailable
            buttonIcon: ApplicationSettings.getImagePath("icon_download.svg")
            Accessible.name: kivoFront.title + " herunterladen."
            onClicked: kivoFront.card.pressed_download()
        }

        KivoButton {
            objectName: "deleteButton"
            width: visible ? 38 : 0
            visible: kivoFront.installed
            enabled: !kivoFront.busy
            opacity: enabled ? 1 : 0.3
            buttonIcon: ApplicationSettings.getImagePath("icon_delete.svg")
            Accessible.name: kivoFront.title + " löschen."
            onClicked: kivoFront.card.pressed_delete()
        }

        DebugCardButton {
            objectName: "debugLogButton"
            visible: kivoFront.debug
            caption: "Log"
            onClicked: kivoFront.card.pressed_debug()
        }

        DebugCardButton {
            objectName: "debugUpButton"
            visible: kivoFront.debug
            caption: "Up"
            onClicked: kivoFront.card.pressed_debug2()
        }
    }

    KivoButton {
        objectName: "moreButton"
        anchors { right: parent.right; bottom: parent.bottom; rightMargin: 10; bottomMargin: 5 }
        width: 38
        buttonIcon: ApplicationSettings.getImagePath("icon_more.svg")
        Accessible.name: "Weitere Infos für " + kivoFront.title + "."
        onClicked: kivoFront.card.pressed_info()
    }

    component DebugCardButton: HoverableButton {
        property string caption: ""
        width: visible ? 38 : 0
        height: 38
        Accessible.role: Accessible.Button
        Accessible.name: caption
        Accessible.onPressAction: clicked()

        Rectangle {
            anchors.fill: parent
            radius: 5
            color: ApplicationSettings.orange

            Image {
                anchors { fill: parent; margins: 5 }
                fillMode: Image.PreserveAspectFit
                source: ApplicationSettings.getImagePath("bug_white.svg")
                sourceSize { width: 38; height: 38 }
            }

            Label {
                anchors.centerIn: parent
                text: parent.parent.caption
                color: "red"
                font.bold: true
                font.pixelSize: 14
            }
        }
    }
}
