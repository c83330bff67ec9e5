import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.ApplicationSettings 1.0

// The welcome text while a signed-in user's list stays empty five seconds after the login.
Item {
    id: onboarding

    width: root.mobile ? root.width : 650
    height: column.height + 5
    visible: kivoFilter.count === 0 && ZelkoApp.Login.isLoggedIn
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 250 } }

    Timer {
        id: welcomeDelay
        objectName: "welcomeDelay"
        interval: 5000
        onTriggered: onboarding.opacity = 1
    }

    Connections {
        target: ZelkoApp.Login
        function onLoggedIn() { welcomeDelay.restart() }
        function onLoggedOut() {
            welcomeDelay.stop()
            onboarding.opacity = 0
        }
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 15 }
        spacing: 15

        Label {
            objectName: "welcomeText"
            width: parent.width
            text: "Herzlich willkommen in der Brisa App"
            // Our bold face of the family; there is no family of that name of its own.
            font.family: "VantaHint"
            font.bold: true
            font.pixelSize: 25
            wrapMode: Text.WordWrap
        }
    }
}
