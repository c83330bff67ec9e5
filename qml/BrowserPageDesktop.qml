import QtQuick 2.15
import QtWebChannel 1.15
import QtWebEngine 1.10
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.Printmanager 1.0

// A downloaded product: its local HTML application in a web engine view, with the runtime script,
// the web channel and the user's data injected into every document and frame.
Item {
    id: page
    objectName: "browserPage"

    readonly property string pageName: "browserpage"
    property string kivoId: ""
    property string entrypoint: "app.html"
    readonly property var customerNumber: ZelkoApp.Login.user && ZelkoApp.Login.user.customerNumber
                                          ? ZelkoApp.Login.user.customerNumber : ""
    readonly property bool noToolBar: true
    readonly property bool fullScreen: true
    property string url: ApplicationSettings.getKivoPath(kivoId) + "/" + entrypoint
    property bool isPopup: false

    readonly property alias view: view
    readonly property alias channelObject: channelObject

    // Every text written into a script goes through here: a JavaScript string literal that holds
    // the value unchanged ("" for a missing value).
    function literal(value) {
        var text = value === undefined || value === null ? "" : String(value)
        return JSON.stringify(text).replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029")
    }

    function archivesLiteral(list) {
        var items = []
        if (list) {
            for (var i = 0; i < list.length; ++i)
                items.push(literal(list[i]))
        }
        return "[" + items.join(", ") + "]"
    }

    readonly property string shareUrl: {
        var base = String(ApplicationSettings.bridgeUrl())
        if (base.charAt(base.length - 1) === "/")
            base = base.substring(0, base.length - 1)
        return base + "/" + kivoId + "/"
    }

    // The user's data, for documents loaded from local files only (a web page in a frame gets none).
    readonly property string userDataScript: {
        var user = ZelkoApp.Login.user
        return "(function () {\n"
            + "  if (window.location.protocol !== 'file:')\n"
            + "    return;\n"
            + "  setTimeout(function () {\n"
            + "    ZelkoRuntime.__installedArchives = " + archivesLiteral(KivoManager.getApplicationList(kivoId)) + ";\n"
            + "    ZelkoRuntime.__userId = " + literal(customerNumber) + ";\n"
            + "    ZelkoRuntime.setIsTeacher(" + (!!(user && user.hasAttributes) ? "true" : "false") + ");\n"
            + "    ZelkoRuntime.setUserNumber(" + literal(user ? user.userId : "") + ");\n"
            + "    ZelkoRuntime.setShareUrl(" + literal(shareUrl) + ");\n"
            + "    ZelkoRuntime.setServiceID(" + literal(kivoId) + ");\n"
            + "    ZelkoRuntime.setOnline(true);\n"
            + "  }, 10);\n"
            + "})();\n"
    }

    // Connects the channel where the frame has a transport (the main frame); elsewhere it ends quietly.
    readonly property string hookUpScript: "(function () {\n"
        + "  setTimeout(function () {\n"
        + "    if (typeof qt === 'undefined' || !qt || !qt.webChannelTransport)\n"
        + "      return;\n"
        + "    new QWebChannel(qt.webChannelTransport, function (channel) {\n"
        + "      console.log('DocumentReady. Injecting login handling');\n"
        + "      var object = channel.objects.qWebChannel;\n"
        + "      object.loginSuccess.connect(function (userSso, userId) { ZelkoRuntime.__loginSuccess(userSso, userId); });\n"
        + "      object.loginError.connect(function (code, message) { ZelkoRuntime.__loginError(code, message); });\n"
        + "      window.qWebChannel = object;\n"
        + "      ZelkoRuntimeImpl.__channelReady();\n"
        + "    });\n"
        + "  }, 1);\n"
        + "})();\n"

    function showProductMissing() {
        productMissing.show()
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

    function extensionOf(text) {
        // The last dot with at least one character on either side.
        var dot = text.lastIndexOf(".", text.length - 2)
        return dot >= 1 ? text.substring(dot + 1) : ""
    }

    function webEngineUrlRequest(url) {
        console.log("BrowserPageDesktop webEngineUrlRequest with:", url)
        if (url === undefined || url === null || String(url) === "") {
            console.warn("Invalid url!")
            return
        }
        var text = String(url)
        if (text.indexOf("http") === 0 || text.indexOf("www") === 0) {
            if (!NetworkStatus.online)
                errorPopup.networkError("BPD/N: 0")
            else
                root.navigate(text)
            return
        }
        if (text.indexOf("file") === 0 && extensionOf(text).indexOf("htm") !== -1) {
            root.openBrowserPage({ kivoId: page.kivoId, url: text, isPopup: true })
            return
        }
        if ((text.indexOf("://") !== -1 && text.indexOf("file") !== 0) || /^(mailto|tel):/i.test(text)) {
            root.navigate(text)
            return
        }
        var copy = ApplicationSettings.windowsWebengineUrlRequest(text)
        if (copy.indexOf("file:///") !== 0)
            copy = "file:///" + copy
        root.navigate(copy)
    }

    QtObject {
        id: channelObject
        objectName: "qWebChannel"
        WebChannel.id: "qWebChannel"

        signal loginSuccess(var userSso, var userId)
        signal loginError(var code, var message)

        function requestExit() { root.closeBrowserPage() }
        function requestLogin() {
            console.log("Anno-Login requested")
            annotationLogin.login()
        }
        function requestOpenUrl(url) { root.navigate(url) }
        function requestZelkoRuntimeAccessToken() {
            if (ZelkoApp.Login.active)
                ZelkoApp.Login.active.requestZelkoRuntimeAccessToken()
        }
        function print1(string) { Printmanager.print(string, page.kivoId) }
        function requestBack() {}
    }

    WebChannel {
        id: webChannel
        registeredObjects: [channelObject]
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
            console.log("Sending Success to qWebChannel with", userSso ? "userSso" : "no userSso", userId)
            channelObject.loginSuccess(userSso, userId)
        }
        onError: {
            console.log("OnError", code, message)
            channelObject.loginError(page.errorNumber(code), message)
            if (String(code) !== "401" && message !== "Missing bridge token")
                errorPopup.qmlError(code)
        }
        onCorrupt: {
            console.log("Annologin Corrupt")
            page.showProductMissing()
        }
    }

    Connections {
        target: ZelkoApp.Login.active
        function onZelkoRuntimeAccessTokenReady(token, status) {
            // Main frame only, and only while it shows the product.
            view.runJavaScript("if (window.location.protocol === 'file:') ZelkoRuntime.setAccessToken("
                               + page.literal(token) + ", " + page.literal(status) + ");")
        }
    }

    Connections {
        target: root
        function onSimulateLoginSuccess() {
            console.log("QT Simulating LoginSuccess...")
            channelObject.loginSuccess("testUser", "testId")
        }
        function onSimulateLoginError() {
            console.log("QT Simulating LoginError...")
            channelObject.loginError(42, "testMessage")
        }
    }

    Rectangle {
        id: popupBar
        objectName: "popupBar"
        visible: page.isPopup
        anchors { top: parent.top; left: parent.left; right: parent.right }
        height: visible ? 48 : 0
        color: "#999"

        Image {
            id: closeButton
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

    WebEngineView {
        id: view
        objectName: "productView"
        anchors { top: popupBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        url: page.url
        webChannel: webChannel

        settings.accelerated2dCanvasEnabled: true
        settings.allowGeolocationOnInsecureOrigins: true
        settings.allowRunningInsecureContent: true
        settings.autoLoadIconsForPage: true
        settings.javascriptCanAccessClipboard: true
        settings.javascriptCanOpenWindows: true
        settings.javascriptEnabled: true
        settings.webGLEnabled: true
        settings.pluginsEnabled: true
        settings.localStorageEnabled: true
        settings.localContentCanAccessFileUrls: true
        settings.localContentCanAccessRemoteUrls: true

        userScripts: [
            WebEngineScript {
                name: "runtime"
                sourceUrl: "qrc:/data/mergedRuntime.txt"
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                runOnSubframes: true
            },
            WebEngineScript {
                name: "webchannel"
                sourceUrl: "qrc:/qtwebchannel/qwebchannel.js"
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                runOnSubframes: true
            },
            WebEngineScript {
                name: "userdata"
                sourceCode: page.userDataScript
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                runOnSubframes: true
            },
            WebEngineScript {
                name: "hookup"
                sourceCode: page.hookUpScript
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                runOnSubframes: true
            }
        ]

        onNavigationRequested: function(request) {
            var text = String(request.url)
            console.log("onNavigationRequested from", request.isMainFrame ? "mainFrame" : "subFrame", text)
            if (request.isMainFrame && (text.indexOf("http") === 0 || text.indexOf("www") === 0)) {
                request.action = WebEngineNavigationRequest.IgnoreRequest
                page.webEngineUrlRequest(text)
            }
        }

        onNewViewRequested: function(request) {
            console.log("onNewViewRequested", request.requestedUrl, request.destination, request.userInitiated)
            page.webEngineUrlRequest(String(request.requestedUrl))
        }

        onFileDialogRequested: function(request) {
            console.log("onFileDialogRequested")
            page.webEngineUrlRequest()
        }

        onContextMenuRequested: function(request) {
            console.log("ContextMenuRequest")
            request.accepted = true
        }

        onFullScreenRequested: function(request) {
            console.log("FullScreenRequest")
            request.accept()
        }

        onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {
            console.log("WebEngineView message:", message, "in line", lineNumber)
        }

        onRenderProcessTerminated: function(terminationStatus, exitCode) {
            var text = ""
            switch (terminationStatus) {
            case WebEngineView.NormalTerminationStatus:
                text = "The render process terminated normally"
                break
            case WebEngineView.AbnormalTerminationStatus:
                text = "The render process terminated with a non-zero exit status"
                break
            case WebEngineView.CrashedTerminationStatus:
                text = "The render process crashed, for example because of a segmentation fault"
                break
            case WebEngineView.KilledTerminationStatus:
                text = "The render process was killed, for example by SIGKILL or task manager kill\nIn Release-Mode this should not happen!"
                break
            }
            console.error("WebEngineView terminated", exitCode, ":", text)
        }
    }

    Message {
        id: productMissing
        objectName: "productMissing"
        z: 10
        text: "Brisa konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."
        firstText: "Zurück"
        onDoAction: channelObject.requestExit()
    }
}
