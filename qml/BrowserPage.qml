import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.PlatformTools 1.0 as PlatformTools

// A downloaded product in the platform's own web view, for builds that show products natively.
Item {
    id: page
    objectName: "browserPage"

    readonly property string pageName: "browserpage"
    property bool noToolBar: true
    property bool loading: true
    property bool fullScreen: true
    property string kivoId: ""
    property string entrypoint: "app.html"
    property string url: ""
    property bool isPopup: false
    property bool isChild: false
    readonly property alias webview: view
    // Set once the view has closed and the page has gone.
    property bool isClosed: false

    signal backRequested(var request)

    readonly property string shareUrl: {
        var base = String(ApplicationSettings.bridgeUrl())
        if (base.charAt(base.length - 1) === "/")
            base = base.substring(0, base.length - 1)
        return base + "/" + kivoId
    }

    function isWebAddress(text) {
        return text.indexOf("http") === 0 || text.indexOf("www") === 0
    }

    // The number of an annotation-login error: the code itself, or the number after its tag.
    function errorNumber(code) {
        var number = parseInt(code)
        if (isNaN(number)) {
            var text = String(code)
            var colon = text.indexOf(": ")
            number = parseInt(colon >= 0 ? text.substring(colon + 2) : "")
        }
        return number
    }

    function showProductMissing() {
        productMissing.show()
    }

    onBackRequested: {
        if (ApplicationInfo.fullscreen) {
            request.handled = true
        } else if (view.canGoBack) {
            view.goBack()
            request.handled = true
        } else if (!page.isClosed) {
            view.requestClose()
            request.handled = true
        } else {
            ApplicationInfo.fullscreen = false
        }
    }

    StackView.onActivated: view.updateGeometry()
    Component.onDestruction: ApplicationInfo.fullscreen = false

    Timer {
        id: startTimer
        interval: 150
        running: true
        onTriggered: {
            view.baseUrl = ApplicationSettings.getKivoPath(page.kivoId)
            view.url = page.url !== "" ? page.url : String(view.baseUrl) + "/" + page.entrypoint
        }
    }

    Rectangle {
        id: popupBar
        objectName: "popupBar"
        visible: page.isPopup || page.isChild
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: visible ? 48 : 0
        color: "#999"

        Image {
            objectName: "popupClose"
            anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
            width: height
            source: ApplicationSettings.getImagePath("icon_close.svg")
            sourceSize { width: 24; height: 24 }
            fillMode: Image.Pad

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.closeBrowserPage()
            }
        }
    }

    ZelkoApp.KivoWebView {
        id: view
        objectName: "webview"
        anchors { top: popupBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors.bottomMargin: PlatformTools.Keyboard.pixelHeight
        visible: !page.loading

        online: NetworkStatus.online
        applicationList: KivoManager.getApplicationList(page.kivoId)
        userId: ZelkoApp.Login.user ? ZelkoApp.Login.user.userId : ""
        userNumber: ZelkoApp.Login.user ? ZelkoApp.Login.user.userId : ""
        isTeacher: ZelkoApp.Login.user ? ZelkoApp.Login.user.hasAttributes : false
        shareUrl: page.shareUrl
        serviceID: page.kivoId
        kivoId: page.kivoId

        onFinished: page.loading = false

        onClosed: {
            if (page.isClosed)
                return
            page.isClosed = true
            root.closeBrowserPage()
            kivoFilter.invalidateFilter()
        }

        onLinkActivated: {
            console.log("Link activated: " + link)
            var text = String(link)
            if (page.isWebAddress(text) && !NetworkStatus.online)
                errorPopup.networkError("BP/N: 0")
            root.navigate(text)
        }

        onNewWindow: {
            console.log("onNewWindow: " + url)
            var text = String(url)
            if (page.isWebAddress(text) && !NetworkStatus.online)
                errorPopup.networkError("BP/N: 0")
            root.openBrowserPage({ kivoId: page.kivoId, url: text, isPopup: true })
        }

        onFullscreen: ApplicationInfo.fullscreen = active

        onError: {
            if (errorCode === 0)
                root.handleError("Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine Internetverbindung besteht.",
                                 "QML/Sync: 0")
            else
                root.handleError("Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.",
                                 "QML/W: " + errorCode)
        }

        onLoginRequested: {
            console.warn("Anno-Login requested")
            if (!annotationLogin.login())
                console.warn("Annologin failed...")
        }

        onZelkoRuntimeAccessTokenRequested: {
            console.log("Browserpage.qml: Runtime Token Requested")
            if (ZelkoApp.Login.active)
                ZelkoApp.Login.active.requestZelkoRuntimeAccessToken()
        }
    }

    // A platform view that opens windows itself hands the new window's channel to a child page.
    Connections {
        target: view
        ignoreUnknownSignals: true
        function onNewWindowRequested(requestedUrl, resultMsg) {
            var child = root.openBrowserPage({ kivoId: page.kivoId, url: String(requestedUrl), isChild: true })
            if (child && child.webview && typeof child.webview.sendResult === "function")
                child.webview.sendResult(resultMsg)
        }
    }

    Connections {
        target: ZelkoApp.Login.active
        function onZelkoRuntimeAccessTokenReady(token, status) {
            view.setUserAccessToken(token, status)
        }
    }

    Connections {
        target: root
        function onSimulateLoginSuccess() {
            console.log("QT Simulating LoginSuccess...")
            view.loginSuccess("testUser", "testId")
        }
        function onSimulateLoginError() {
            console.log("QT Simulating LoginError...")
            view.loginError(42, "testMessage")
        }
    }

    ZelkoApp.AnnotationLogin {
        id: annotationLogin
        objectName: "annotationLogin"
        active: true
        status: NetworkStatus
        kivoId: page.kivoId

        onDataChanged: {
            if (version === "") {
                console.log("!Annologin.version")
                page.showProductMissing()
            }
        }
        onSuccess: {
            // The annotation identity is not logged, only whether it came.
            console.log("Sending Success to the view with", userSso ? "userSso" : "no userSso", userId)
            view.loginSuccess(userSso, userId)
        }
        onError: {
            console.log("OnError", code, message)
            view.loginError(page.errorNumber(code), message)
            if (String(code) !== "401" && message !== "Missing bridge token")
                errorPopup.qmlError(code)
        }
        onCorrupt: {
            console.log("Annologin Corrupt")
            page.showProductMissing()
        }
    }

    CustomBusyIndicator {
        objectName: "busyIndicator"
        running: page.loading
    }

    Message {
        id: productMissing
        objectName: "productMissing"
        z: 10
        text: "Brisa konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."
        firstText: "Zurück"
        onDoAction: root.closeBrowserPage()
    }
}
