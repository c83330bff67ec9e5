import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0

// Tells the user about a newer build; a forced update can only end the application.
Popup {
    id: updatePopup

    property string errorCode: "-1"
    property string errorLabel: ""
    property bool pending: false
    property string title: "Update verfügbar"
    property bool force: false

    function saveOpen() {
        if (notifier.window)
            open()
        else
            pending = true
    }

    ZelkoApp.WindowNotifier {
        id: notifier
        target: updatePopup.parent
        onWindowChanged: {
            if (window && updatePopup.pending) {
                updatePopup.pending = false
                updatePopup.open()
            }
        }
    }

    anchors.centerIn: parent
    z: visible ? 100 : 0
    padding: 0
    topPadding: -2
    modal: true
    focus: true
    closePolicy: force ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: root.mobile && parent ? parent.width : 450
    height: body.implicitHeight - 5

    // The contents are made when the popup first opens.
    property bool used: false
    onAboutToShow: used = true

    contentItem: Loader {
        id: body
        active: updatePopup.used
        sourceComponent: Column {
            Rectangle {
                width: parent.width
                height: 52
                color: ApplicationSettings.bodyColor

                Label {
                    objectName: "updateTitle"
                    anchors { left: parent.left; right: closeButton.left; verticalCenter: parent.verticalCenter }
                    leftPadding: 15
                    text: updatePopup.title
                    font.pixelSize: 18
                    font.bold: true
                    color: "white"
                    elide: Text.ElideRight
                }

                KivoButton {
                    id: closeButton
                    objectName: "updateClose"
                    anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                    width: 38
                    height: 38
                    visible: !updatePopup.force
                    buttonIcon: ApplicationSettings.getImagePath("icon_close.svg")
                    Accessible.name: "Schließen"
                    onClicked: updatePopup.close()
                }
            }

            Item { width: 1; height: 20 }

            Text {
                objectName: "updateMessage"
                x: 15
                width: parent.width - 30
                text: updatePopup.errorLabel
                textFormat: Text.RichText
                wrapMode: Text.WordWrap
                font.pixelSize: 18
                color: "black"
                onLinkActivated: root.navigate(link)

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }

            Item { width: 1; height: 80 }

            Text {
                objectName: "updateCodeLine"
                x: 15
                width: parent.width - 30
                horizontalAlignment: Text.AlignRight
                textFormat: Text.StyledText
                font.pixelSize: 14
                text: "Versionscode: <i>" + updatePopup.errorCode + "</i>"
            }

            Item { width: 1; height: 10 }

            Rectangle {
                objectName: "updateQuit"
                width: parent.width
                height: 50
                visible: updatePopup.force
                color: ApplicationSettings.bodyColor

                Label {
                    anchors.centerIn: parent
                    text: "Schliessen"
                    font.pixelSize: 16
                    font.bold: true
                    color: "white"
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.quit()
                }
            }
        }
    }
}
