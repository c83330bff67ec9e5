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
    readonly property bool messageIsShown: debugPopup.visible || errorPopup.visible || pleaseWaitMessage.visible
                                           || logoutMessage.visible || quitMessage.visible || updatePopup.visible
    readonly property bool popupOpen: errorPopup.opened || updatePopup.opened || loginPopup.opened
                                      || kivoDownload.opened || navigationDrawer.opened || messageIsShown
    readonly property int loadingProgress: kivoModel.progress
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
    readonly property Component browserPageMobile: Qt.createComponent("BrowserPage.qml")
    readonly property Component browserPageDesktop: Qt.createComponent("BrowserPageDesktop.qml")
    readonly property Component browserPage: useWebview ? browserPageMobile : browserPageDesktop
    property Component staticPage: null
    property int appLastState: Qt.application.state

    signal simulateLoginSuccess()
    signal simulateLoginError()

    PlatformTools.SafeArea {
        id: safeArea
    }

    Rectangle {
        id: statusBarBackground
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: PlatformTools.StatusBar.visible ? safeArea.top : 0
        color: ApplicationSettings.toolbarColor
    }

    Rectangle {
        id: navigationBarBackground
        anchors { bottom: parent.bottom; left: parent.left; right: parent.right }
        height: safeArea.bottom
        color: ApplicationSettings.toolbarColor
    }

    Tamo.UrlReceiver {
        id: urlReceiver
        onUrl: {
            if (String(url) !== "brisaapp://refresh")
                return
            if (!NetworkStatus.forceCheck())
                return
            navigationDrawer.close()
            KivoManager.d_getOnlineKivos()
        }
    }

    Toolbar {
        id: toolbar
        objectName: "toolbar"
        anchors { top: statusBarBackground.bottom; left: parent.left; right: parent.right }
        readonly property bool hidden: !!root.currentPage && root.currentPage.noToolBar === true
        height: hidden ? 0 : root.toolBarheight
        visible: !hidden
        z: 2
    }

    Rectangle {
        id: loadingBar
        y: 0
        z: 3
        height: 5
        color: ApplicationSettings.blue
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.width * root.loadingProgress / 100
        opacity: width < root.width ? 1 : 0
        Behavior on width { NumberAnimation { duration: 250 } }
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }

    ZelkoApp.KivoModel {
        id: kivoModel
        dataProvider: KivoManager
        onDownloadingChanged: Platform.keepScreenOn = downloading > 0
    }

    ZelkoApp.KivoFilter {
        id: kivoFilter
        model: kivoModel
        sortRole: ZelkoApp.Login.preferences.kivoSortRole
        sortOrder: ZelkoApp.Login.preferences.kivoSortOrder
        showDemos: ZelkoApp.Login.preferences.kivoShowDemos
    }

    StackView {
        id: stackView
        objectName: "stackView"
        anchors { top: toolbar.bottom; left: parent.left; right: parent.right; bottom: navigationBarBackground.top }
        initialItem: root.kivoPage
        onDepthChanged: {
            if (depth === 1 && !ZelkoApp.Login.isLoggedIn)
                ZelkoApp.Login.login()
        }
    }

    Rectangle {
        id: loginDim
        anchors { top: toolbar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        color: "black"
        opacity: loginPopup.opened ? 0.3 : 0
        visible: opacity > 0
        Behavior on opacity {
            enabled: loginPopup.opened
            NumberAnimation { duration: 250 }
        }
    }

    Item {
        id: popupContainer
        objectName: "popupContainer"
        anchors { top: toolbar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors.bottomMargin: PlatformTools.Keyboard.pixelHeight

        LoginBrowserPage {
            id: loginPopup
            objectName: "loginPopup"
            hideView: navigationDrawer.opened || stackView.busy
            hide: root.isStaticPageActive || root.messageIsShown || stackView.depth !== 1
        }

        DebugPage {
            id: debugPopup
            objectName: "debugPopup"
        }

        KivoDownload {
            id: kivoDownload
            objectName: "kivoDownload"
        }

        KivoRemove {
            id: kivoRemove
            objectName: "kivoRemove"
        }

        ErrorBox {
            id: errorPopup
            objectName: "errorPopup"
        }

        DebugUI {
            id: debugUI
            objectName: "debugUI"
            z: 10000
        }

        Message {
            id: pleaseWaitMessage
            objectName: "pleaseWaitMessage"
            text: "Bitte warten Sie einen Moment, bis Ihr Arbeitsplatz aktualisiert ist."
            firstText: "Zurück"
        }

        Message {
            id: logoutMessage
            objectName: "logoutMessage"
            text: "Möchten Sie sich wirklich ausloggen? Für einen erneuten Login wird eine Internetverbindung benötigt."
            firstText: "Ausloggen"
            secondText: "Zurück"
            onDoAction: ZelkoApp.Login.logout()
        }

        Message {
            id: quitMessage
            objectName: "quitMessage"
            text: "Möchten Sie Brisa wirklich Beenden?"
            firstText: "Beenden"
            secondText: "Zurück"
            onDoAction: Qt.quit()
        }

        UpdatePopup {
            id: updatePopup
            objectName: "updatePopup"
            errorCode: "APP/U: " + Platform.buildNumber
        }

        Toast {
            id: toast
            objectName: "toast"
        }
    }

    Timer {
        id: appStartupDelay
        interval: 500
        running: true
    }

    Rectangle {
        id: drawerOverlay
        objectName: "drawerOverlay"
        anchors { top: toolbar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        color: "#096088"
        z: 3
        opacity: Math.max(0, navigationDrawer.openedAmount - 0.1)
        visible: !appStartupDelay.running && opacity !== 0
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (navigationDrawer.opened)
                    navigationDrawer.close()
            }
        }
    }

    NavigationDrawer {
        id: navigationDrawer
        objectName: "navigationDrawer"
        anchors.top: statusBarBackground.bottom
        height: root.height - statusBarBackground.height
        visible: !appStartupDelay.running
        z: 4

        property bool opened: false
        readonly property real openedAmount: width > 0 ? Math.min(1, Math.max(0, (root.width - x) / width)) : 0
        property bool animated: true

        x: opened ? root.width - width : root.width
        Behavior on x {
            enabled: navigationDrawer.animated
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }

        function open() {
            opened = true
        }
        function close() {
            opened = false
        }
        function reset() {
            appStartupDelay.restart()
            animated = false
            opened = false
            x = Qt.binding(function() { return opened ? root.width - width : root.width })
            animated = true
        }

        Rectangle {
            width: 4
            anchors { right: parent.left; top: parent.top; bottom: parent.bottom }
            visible: navigationDrawer.openedAmount > 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "#20000000" }
            }
        }
    }

    DebugButton {
        id: debugButton
        objectName: "debugButton"
        anchors { right: parent.right; bottom: parent.bottom; margins: 10 }
        z: 100
        visible: root.debugEnabled
        enabled: root.debugEnabled
        onClicked: debugUI.toggle()
    }

    Timer {
        id: justNavigated
        interval: 100
    }

    Timer {
        id: backRequestDelay
        interval: 250
    }

    Connections {
        target: BackButton
        function onPressed() { root.backRequest() }
    }

    Connections {
        target: ErrorHandler
        function onError(id, error, code, message, tag) { root.handleError(message, tag) }
    }

    Connections {
        target: NetworkStatus
        function onOnlineChanged(online) {
            if (online && !ZelkoApp.Login.isLoggedIn)
                ZelkoApp.Login.login()
        }
    }

    Connections {
        target: ZelkoApp.Login
        function onReadyChanged() { ZelkoApp.Login.login() }
        function onLoggedIn() {}
        function onLoggedOut() {
            loginPopup.clear()
            stackView.pop(null)
            KivoManager.refreshKivos()
            ZelkoApp.Login.login()
        }
    }

    Connections {
        target: RemoteSettings
        function onUpdateInfoChanged() {
            if (root.debugEnabled)
                return
            if (!(RemoteSettings.forceUpdate || RemoteSettings.infoUpdate) || Platform.buildNumber >= RemoteSettings.version)
                return
            updatePopup.force = RemoteSettings.forceUpdate
            updatePopup.title = RemoteSettings.updateTitle
            updatePopup.errorLabel = RemoteSettings.updateText
            updatePopup.saveOpen()
        }
    }

    // The system proxy's first reload switches the reachability probe on.
    Connections {
        id: firstProxyReload
        target: PlatformTools.SystemProxy
        function onReloaded() {
            firstProxyReload.enabled = false
            NetworkStatus.enable()
            NetworkStatus.forceCheck()
        }
    }

    Connections {
        target: PlatformTools.SystemProxy
        function onInstalledChanged() {
            if (NetworkStatus.isEnabled())
                NetworkStatus.forceCheck()
        }
    }

    Connections {
        target: Qt.application
        enabled: root.isIos
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && root.appLastState !== Qt.ApplicationActive
                    && stackView.depth === 1 && !ZelkoApp.Login.isLoggedIn)
                ZelkoApp.Login.update()
            root.appLastState = Qt.application.state
        }
    }

    onWidthChanged: navigationDrawer.reset()

    function navigate(url) {
        if (justNavigated.running)
            return
        justNavigated.restart()
        console.log("navigate", url)
        if (url === undefined || url === null || String(url) === "") {
            console.warn("Invalid URL")
            return
        }
        const text = String(url)
        if (text.indexOf("http") === 0 && !NetworkStatus.online) {
            errorPopup.networkError("QML/NAV: 0")
            return
        }
        navigationDrawer.reset()
        if (isWindows)
            Qt.openUrlExternally(url)
        else
            Qt.openUrlExternally(ApplicationSettings.externalPath(text))
    }

    function backRequest() {
        if (backRequestDelay.running)
            return
        backRequestDelay.restart()
        if (navigationDrawer.opened) {
            navigationDrawer.close()
            return
        }
        const page = stackView.currentItem
        if (page && typeof page.backRequested === "function") {
            const event = { handled: false }
            page.backRequested(event)
            if (event.handled)
                return
        }
        if (stackView.depth > 1) {
            stackView.pop()
            return
        }
        if (!ZelkoApp.Login.isLoggedIn) {
            quitMessage.show()
            return
        }
        if (isWindows) {
            if (page && page.pageName === "kivopage")
                logoutMessage.show()
            return
        }
        quitMessage.show()
    }

    function openStaticPage(fileName) {
        if (!staticPage)
            staticPage = Qt.createComponent("StaticPage.qml")
        navigationDrawer.close()
        if (isStaticPageActive)
            stackView.replace(staticPage, { fileName: fileName })
        else
            stackView.push(staticPage, { fileName: fileName })
    }

    function openBrowserPage(props) {
        return stackView.push(browserPage, props)
    }

    function closeBrowserPage() {
        stackView.pop()
    }

    function formatFileSize(size) {
        const units = ["B", "KB", "MB"]
        let value = Number(size)
        let unit = 0
        while (value > 1024 && unit < units.length - 1) {
            value /= 1024
            ++unit
        }
        return value.toLocaleString(Qt.locale(), "f", 0) + " " + units[unit]
    }

    function toggleNavigationDrawer() {
        if (navigationDrawer.opened)
            navigationDrawer.close()
        else
            navigationDrawer.open()
    }

    function showToast(text) {
        toast.show(text)
    }

    function handleError(message, tag) {
        errorPopup.errorCode = tag
        errorPopup.errorLabel = message
        errorPopup.saveOpen()
    }

    function getTimestamp() {
        return new Date().toLocaleTimeString(Qt.locale("de_DE"), "HH:mm:ss")
    }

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
        console.log("Build:", Platform.buildNumber, "mobile:", isMobile, "desktop:", isDesktop,
                    "webview:", useWebview, "webengine:", useWebengine)
    }
}
