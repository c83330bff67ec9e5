import QtQml 2.15
import hollin.Mobile.PlatformTools 1.0 as PlatformTools
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.Platform 1.0

// What the application's main file does for the online state when it has loaded.
QtObject {
    id: root

    property var objects: [NetworkStatus, PlatformTools.SystemProxy, PlatformTools.Keyboard,
                           PlatformTools.StatusBar, Platform]

    property Connections proxyReload: Connections {
        id: reloadHandler
        target: PlatformTools.SystemProxy
        function onReloaded() {
            reloadHandler.enabled = false
            NetworkStatus.enable()
            NetworkStatus.forceCheck()
        }
    }

    Component.onCompleted: {
        NetworkStatus.update()
        PlatformTools.SystemProxy.autoreload = true
        PlatformTools.StatusBar.visible = true
        PlatformTools.StatusBar.theme = PlatformTools.StatusBar.Dark
    }
}
