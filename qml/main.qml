import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.PlatformTools 1.0 as PlatformTools
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.ErrorHandler 1.0
import hollin.Mobile.RemoteSettings 1.0
import hollin.Mobile.BackButton 1.0
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.Platform 1.0

Rectangle {
    id: root
    objectName: "root"
    width: 1080 / 3
    height: 1920 / 3
    color: "#F8F8F8"

    Material.theme: Material.Light
    Material.accent: ApplicationSettings.bodyColor
    Material.primary: ApplicationSettings.bodyColor

    readonly property bool mobile: width < 630
    readonly property int toolBarheight: 48
    readonly property int sideSpacing: 48
    readonly property var currentPage: stackView.currentItem
    readonly property bool isStaticPageActive: !!currentPage && currentPage.isStaticPage === true
    property bool messageIsShown: false
    property bool popupOpen: messageIsShown
    readonly property int loadingProgress: 0
    readonly property bool isOsx: Qt.platform.os === "osx"
    readonly property bool isIos: Qt.platform.os === "ios"
    readonly property bool isAndroid: Qt.platform.os === "android"
    readonly property bool isWindows: Qt.platform.os === "windows"
    readonly property bool isMobile: ApplicationSettings.isMobile
    readonly property bool isDesktop: ApplicationSettings.isDesktop
    readonly property bool useWebview: ApplicationSettings.useWebview
    readonly property bool useWebengine: ApplicationSettings.useWebengine
    readonly property bool debugEnabled: ApplicationSettings.debugEnabled
    property string referrerParams: ""
    property Component kivoPage: Component { KivoPage {} }
    property Component staticPage: null
    property int appLastState: Qt.application.state

    signal simulateLoginSuccess()
    signal simulateLoginError()

    Tamo.UrlReceiver {
        id: urlReceiver
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors.fill: parent
        anchors.topMargin: root.toolBarheight
        initialItem: root.kivoPage
        onDepthChanged: {
            if (depth === 1 && !ZelkoApp.Login.isLoggedIn)
                ZelkoApp.Login.login()
        }
    }

    function navigate(url) {}
    function backRequest() {}
    function openStaticPage(fileName) {}
    function openBrowserPage(props) { return null }
    function closeBrowserPage() { stackView.pop() }
    function formatFileSize(size) { return "" }
    function toggleNavigationDrawer() {}
    function showToast(text) {}
    function handleError(message, tag) {}
    function getTimestamp() { return new Date().toLocaleTimeString(Qt.locale("de_DE"), "HH:mm:ss") }

    Component.onCompleted: {
        console.log("========== QML COMLETED ==========")
        NetworkStatus.update()
        RemoteSettings.reload()
        PlatformTools.SystemProxy.autoreload = true
        PlatformTools.StatusBar.visible = true
        PlatformTools.StatusBar.theme = PlatformTools.StatusBar.Dark
        appLastState = Qt.application.state
        Platform.keepScreenOn = false
        if (ZelkoApp.Login.ready)
            ZelkoApp.Login.login()
    }
}
