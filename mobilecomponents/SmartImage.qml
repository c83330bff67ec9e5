import QtQuick 2.15 as QQ
import hollin.Mobile 1.6 as Tamo
import hollin.Mobile.ApplicationInfo 1.0

// An image on a background that fades in once loaded, with a placeholder until then, a busy
// spinner when loading takes longer than 220 ms, and an error mark or a fallback image on failure.
QQ.Item {
    id: root

    property url source: ""
    property url placeholder: ""
    property url fallback: ""
    property real fallbackScale: 1
    property bool fallbackAutoSvg: true
    property bool fallbackFrame: false
    property color backgroundColor: "#e6e6e6"
    property bool backgroundAlways: false
    property bool animateAppearance: true
    property bool active: true
    property bool asynchronous: true
    property bool cache: true
    property int fillMode: QQ.Image.PreserveAspectCrop
    property bool autoSvg: false
    property QQ.Component busyIndicatorComponent: Tamo.BusyIndicator {}
    property QQ.Component errorIconComponent: Tamo.Label {
        text: "×"
        fontSize: 64
        bold: true
        textColor: "red"
        center: true
        wrapMode: QQ.Text.NoWrap
    }

    readonly property int status: image.status
    readonly property bool loading: image.status === QQ.Image.Loading
    readonly property bool ready: image.status === QQ.Image.Ready
    readonly property bool failed: image.status === QQ.Image.Error
    readonly property bool showsSpinner: spinner.active
    readonly property bool showsError: errorIcon.active
    readonly property bool showsFallback: fallbackImage.visible
    property bool slow: false

    onLoadingChanged: slow = false

    QQ.Timer {
        interval: 220
        running: root.loading
        onTriggered: root.slow = true
    }

    QQ.Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: root.backgroundColor
        visible: root.backgroundAlways || root.loading
    }

    QQ.Image {
        objectName: "placeholder"
        anchors.fill: parent
        fillMode: QQ.Image.PreserveAspectFit
        source: root.placeholder
        visible: !root.ready && !root.failed && source.toString() !== ""
    }

    Tamo.Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        source: root.source
        asynchronous: root.asynchronous
        cache: root.cache
        fillMode: root.fillMode
        autoSvg: root.autoSvg
        opacity: root.ready ? 1 : 0
        QQ.Behavior on opacity {
            enabled: root.animateAppearance
            Tamo.NumberAnimation {}
        }
    }

    QQ.Loader {
        id: spinner
        anchors.centerIn: parent
        active: root.active && root.loading && root.slow
        sourceComponent: root.busyIndicatorComponent
    }

    QQ.Loader {
        id: errorIcon
        anchors.centerIn: parent
        active: root.failed && root.fallback.toString() === ""
        sourceComponent: root.errorIconComponent
    }

    Tamo.Image {
        id: fallbackImage
        objectName: "fallback"
        anchors.centerIn: parent
        width: parent.width * root.fallbackScale
        height: parent.height * root.fallbackScale
        visible: root.failed && root.fallback.toString() !== ""
        autoSvg: root.fallbackAutoSvg
        source: visible ? root.fallback : ""
    }

    QQ.Rectangle {
        objectName: "fallbackFrame"
        anchors.fill: parent
        visible: root.fallbackFrame && fallbackImage.visible
        color: "transparent"
        border.color: root.backgroundColor
        border.width: Math.max(2, Units.dp(2))
    }
}
