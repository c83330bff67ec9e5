import QtQuick 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.NetworkStatus 1.0
import hollin.Mobile.ApplicationSettings 1.0

// One product card: the front with cover, titles, state and buttons, the back with the details.
// It flips about its vertical centre line; a grey skeleton covers it while the product is not ready.
Flipable {
    id: card
    objectName: "kivoDelegate"

    // The row's product facade; guarded, so it turns null when the facade goes.
    property QtObject kivoData: null
    readonly property bool ready: !!kivoData && kivoData.ready
    readonly property bool flipped: !!kivoData && kivoData.flipped
    // 0 on the front, 180 on the back, between while it turns.
    readonly property real angle: flipRotation.angle

    opacity: ready ? 1 : 0.3
    Behavior on opacity { NumberAnimation { duration: 250 } }

    front: KivoFront {
        id: kivoFront
        objectName: "kivoFront"
        anchors.fill: parent
        card: card
    }

    back: KivoBack {
        id: kivoBack
        objectName: "kivoBack"
        anchors.fill: parent
        card: card
    }

    transform: Rotation {
        id: flipRotation
        origin.x: card.width / 2
        origin.y: card.height / 2
        axis { x: 0; y: 1; z: 0 }
        angle: card.flipped ? 180 : 0
        Behavior on angle { NumberAnimation { duration: 300 } }
    }

    KivoPlaceholder {
        objectName: "kivoPlaceholder"
        anchors.fill: parent
        z: 5
        opacity: !card.kivoData || card.kivoData.placeholder || !card.kivoData.ready ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }

    // Shadows outside the card.
    Rectangle {
        anchors { top: parent.bottom; left: parent.left; right: parent.right }
        height: 4
        gradient: Gradient {
            GradientStop { position: 0; color: "#15000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors { bottom: parent.top; left: parent.left; right: parent.right }
        height: 2
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#10000000" }
        }
    }
    Rectangle {
        anchors { right: parent.left; top: parent.top; bottom: parent.bottom }
        width: 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#10000000" }
        }
    }
    Rectangle {
        anchors { left: parent.right; top: parent.top; bottom: parent.bottom }
        width: 3
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#15000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }

    // "Offline verfügbar" follows downloads and removals.
    Connections {
        target: card.kivoData
        enabled: !!card.kivoData
        function onStatusChanged() { kivoFilter.invalidateFilter() }
    }

    function pressed_info() {
        if (kivoData)
            kivoData.flip()
    }

    function onlineAddress() {
        let base = String(ApplicationSettings.bridgeUrl())
        while (base.endsWith("/"))
            base = base.slice(0, -1)
        // The service id is one path segment, whatever it holds.
        return base + "/" + encodeURIComponent(kivoData.dienstId) + root.referrerParams
    }

    function pressed_online() {
        if (!kivoData)
            return
        if (!NetworkStatus.online) {
            errorPopup.networkError("QML/N: 0")
            return
        }
        const address = onlineAddress()
        console.log("PressedOnline:", address)
        Qt.openUrlExternally(address)
    }

    function pressed_download() {
        if (!kivoData)
            return
        if (!NetworkStatus.online) {
            errorPopup.networkError("QML/N: 1")
            return
        }
        if (KivoManager.busy) {
            pleaseWaitMessage.show()
            return
        }
        if (kivoDownload.kivoData !== kivoData)
            kivoDownload.kivoData = kivoData
        kivoDownload.open()
    }

    function pressed_update() {
        pressed_download()
    }

    function pressed_delete() {
        if (!kivoData)
            return
        kivoRemove.kivoData = kivoData
        kivoRemove.open()
    }

    function pressed_debug() {
        if (kivoData)
            kivoData.logKivo()
    }

    function pressed_debug2() {
        if (kivoData)
            kivoData.debugPackageIncrease()
    }
}
