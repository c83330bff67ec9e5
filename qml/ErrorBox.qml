import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0

// The error popup: a German message with a short error code.
Popup {
    id: errorBox

    property string errorCode: "-1"
    property string errorLabel: ""
    property bool pending: false
    property string title: "Achtung"

    function saveOpen() {
        if (notifier.window)
            open()
        else
            pending = true
    }

    function setMessage(code, text) {
        errorCode = code
        errorLabel = text
        saveOpen()
    }

    function networkError(code) { setMessage(code, "Bitte überprüfen Sie Ihre Internetverbindung!") }
    function unknownError(code) { setMessage(code, "Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.") }
    function qmlError(code) { unknownError(code) }
    function diskSpaceError(code) { setMessage(code, "Nicht genug Speicher!") }
    function downloadError(code) { setMessage(code, "Ihr Download steht momentan nicht zur Verfügung. Bitte versuchen Sie es später erneut, oder kontaktieren Sie den Kundenservice.") }
    function tokenError(code) { setMessage(code, "Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.") }
    function refreshError(code) { setMessage(code, "Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.") }
    function autoLoginTimeoutError(code) { setMessage(code, "Ihr letzter Login liegt mehr als 30 Tage zurück. Bitte melden Sie sich erneut an.") }
    function credentialError(code) { setMessage(code, "Die eingegebenen Anmeldedaten waren nicht korrekt. Bitte überprüfen Sie Ihre Eingaben. Nutzen Sie bitte Ihre E-Mail-Adresse und das Passwort zum Anmelden.") }
    function serverError(code) { setMessage(code, "Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern möglich. Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.") }
    function publickeyError(code) { setMessage(code, "Ein unerwarteter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.") }
    function publickeyNetworkError(code) { setMessage(code, "Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.") }
    function loginNetworkError(code) { setMessage(code, "Ein unerwarteter Netzwerkfehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.") }
    function syncError(code) { setMessage(code, "Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht.") }
    function remoteMessage(msg) { setMessage("RM: 1", msg) }

    ZelkoApp.WindowNotifier {
        id: notifier
        target: errorBox.parent
        onWindowChanged: {
            if (window && errorBox.pending) {
                errorBox.pending = false
                errorBox.open()
            }
        }
    }

    anchors.centerIn: parent
    z: visible ? 100 : 0
    padding: 0
    topPadding: -2
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: root.mobile && parent ? parent.width : 450

    // The contents are made when the popup first opens.
    property bool used: false
    onAboutToShow: used = true

    contentItem: Loader {
        id: body
        active: errorBox.used
        sourceComponent: Column {
            Rectangle {
                width: parent.width
                height: 52
                color: ApplicationSettings.bodyColor

                Label {
                    objectName: "errorTitle"
                    anchors { left: parent.left; right: closeButton.left; verticalCenter: parent.verticalCenter }
                    leftPadding: 15
                    text: errorBox.title
                    font.pixelSize: 18
                    font.bold: true
                    color: "#ff0000"
                    elide: Text.ElideRight
                }

                KivoButton {
                    id: closeButton
                    objectName: "errorClose"
                    anchors { right: parent.right; rightMargin: 5; verticalCenter: parent.verticalCenter }
                    width: 38
                    height: 38
                    buttonIcon: ApplicationSettings.getImagePath("icon_close.svg")
                    Accessible.name: "Schließen"
                    onClicked: errorBox.close()
                }
            }

            Item { width: 1; height: 20 }

            Text {
                objectName: "errorMessage"
                x: 15
                width: parent.width - 30
                text: errorBox.errorLabel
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
                objectName: "errorCodeLine"
                x: 15
                width: parent.width - 30
                horizontalAlignment: Text.AlignRight
                textFormat: Text.StyledText
                font.pixelSize: 14
                text: "Fehlercode: <i>" + errorBox.errorCode + "</i>"
            }

            Item { width: 1; height: 10 }
        }
    }
}
