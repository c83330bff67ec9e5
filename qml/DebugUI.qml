import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0

// The debug panel; does nothing unless debugging is enabled.
Flickable {
    id: debugUI

    function toggle() {
        if (!root.debugEnabled)
            return
        visible = !visible
    }

    // Made on first use: the panel is only ever shown while debugging.
    property bool used: false

    visible: false
    onVisibleChanged: if (visible) used = true
    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 10; rightMargin: 10; bottomMargin: 90 }
    height: Math.min(contentHeight, parent.height / 2)
    contentHeight: panel.height
    clip: true

    component Section: Label {
        width: parent ? parent.width : 0
        font.pixelSize: 30
        font.bold: true
    }

    Loader {
        id: panel
        width: parent.width
        active: debugUI.used
        sourceComponent: Flow {
            id: flow
            width: panel.width
            spacing: 5

            DebugButton { mytext: "Test"; onClicked: KivoManager.d_test() }
            Section { text: "Product" }
            DebugButton { mytext: "LoginSuccess"; onClicked: root.simulateLoginSuccess() }
            DebugButton { mytext: "LoginError"; onClicked: root.simulateLoginError() }
            Section { text: "oAuth" }
            DebugButton { mytext: "Token\nRefresh"; onClicked: ZelkoApp.Login.active.requestZelkoRuntimeAccessToken() }
            Section { text: "Network" }
            DebugButton { mytext: "Online"; onClicked: NetworkStatus.change(true) }
            DebugButton { mytext: "Offline"; onClicked: NetworkStatus.change(false) }
            DebugButton { mytext: "Unset"; onClicked: NetworkStatus.change(undefined) }
            DebugButton { mytext: "HTTP-Server"; onClicked: ZelkoApp.Login.update() }
            Section { text: "User" }
            DebugButton { mytext: "Logout"; visible: ZelkoApp.Login.isLoggedIn; onClicked: ZelkoApp.Login.logout() }
            Section { text: "Log" }
            DebugButton { mytext: "Kivos"; onClicked: KivoManager.d_logKivos() }
            DebugButton { mytext: "Paths"; onClicked: KivoManager.d_logPaths() }
            DebugButton { mytext: "User"; onClicked: ZelkoApp.Login.user.debugLog() }
            DebugButton { mytext: "Download\nStatus"; onClicked: KivoManager.d_logDownloadStatus() }
            Section { text: "Kivo" }
            DebugButton { mytext: "Save\nKivos"; onClicked: KivoManager.d_saveKivos() }
            DebugButton { mytext: "Load\nOffline"; onClicked: KivoManager.d_getOfflineKivos() }
            DebugButton { mytext: "Load\nOnline"; onClicked: KivoManager.d_getOnlineKivos() }
            DebugButton { mytext: "Clear"; onClicked: KivoManager.d_clearKivos() }
            DebugButton { mytext: "Refresh"; onClicked: KivoManager.refreshKivos() }
            DebugButton { mytext: "LoadSt"; onClicked: KivoManager.d_loadKivoStatus() }
            DebugButton { mytext: "SaveSt"; onClicked: KivoManager.d_saveKivoStatus() }
            DebugButton { mytext: "P1++"; onClicked: KivoManager.d_updateProduct1() }
            DebugButton { mytext: "P1- -"; onClicked: KivoManager.d_downgradeProduct1() }
            Section { text: "API" }
            DebugButton { mytext: "P1++Json"; onClicked: KivoManager.d_updateProduct1Json() }
            DebugButton { mytext: "Fake\nProduct"; onClicked: KivoManager.d_fakeProductRequest() }
            Section { text: "Popups" }
            DebugButton { mytext: "Scheme"; onClicked: Qt.openUrlExternally("brisaapp://refresh") }
            Section { text: "Other" }
            DebugButton { mytext: "Scheme"; onClicked: Qt.openUrlExternally("brisaapp://refresh") }
            DebugButton {
                mytext: "Toast"
                onClicked: root.showToast("This is a Test Message with lots of text to have a new line and even more because it should be super long")
            }
            DebugButton {
                mytext: "ForceOffline\n" + NetworkStatus.forceOffline
                onClicked: {
                    NetworkStatus.toggleForceOffline()
                    if (NetworkStatus.forceOffline)
                        KivoManager.d_forceOffline()
                }
            }
        }
    }
}
