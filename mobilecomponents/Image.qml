import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0

// An image whose inner image shows `source`. With `autoSvg` it loads only once the item is
// larger than 1 x 1, at the item's size in device pixels, keeping the aspect ratio.
QQ.Image {
    id: root

    // Shadows the base image's source: the inner image shows it.
    property url source: ""
    property bool autoSvg: false
    readonly property real ratio: inner.implicitHeight > 0 ? inner.implicitWidth / inner.implicitHeight : 1
    // The inner image's state, in place of the base image's.
    readonly property int status: inner.status
    readonly property real progress: inner.progress
    property bool animateAppearance: true
    property int appearanceDelay: 50
    property int appearanceDuration: 220
    property bool showErrorIcon: true

    readonly property bool sized: width > 1 && height > 1

    // Without a size of its own, the size of what it shows.
    width: inner.implicitWidth
    height: inner.implicitHeight

    QQ.Image {
        id: inner
        objectName: "innerImage"
        anchors.fill: parent
        asynchronous: root.asynchronous
        cache: root.cache
        smooth: root.smooth
        mipmap: root.mipmap
        mirror: root.mirror
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: root.verticalAlignment
        fillMode: root.autoSvg ? QQ.Image.PreserveAspectFit : root.fillMode
        sourceSize: root.autoSvg ? Qt.size(Math.round(root.width * ApplicationInfo.scale),
                                           Math.round(root.height * ApplicationInfo.scale))
                                 : undefined
        source: !root.autoSvg || root.sized ? root.source : ""
    }
}
