import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0

// The small triangle that points from a popup to what it belongs to, on the popup's side given
// by `alignment` (Qt.AlignTop, Qt.AlignBottom, Qt.AlignLeft or Qt.AlignRight).
QQ.Item {
    id: arrow

    property int alignment: Qt.AlignTop
    property real pixelSize: 25
    property color color: "white"
    readonly property bool vertical: alignment === Qt.AlignTop || alignment === Qt.AlignBottom

    width: vertical ? Units.dp(pixelSize) * 2 : Units.dp(pixelSize)
    height: vertical ? Units.dp(pixelSize) : Units.dp(pixelSize) * 2

    QQ.Canvas {
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = arrow.color
            ctx.beginPath()
            switch (arrow.alignment) {
            case Qt.AlignBottom: ctx.moveTo(0, 0); ctx.lineTo(width, 0); ctx.lineTo(width / 2, height); break
            case Qt.AlignLeft: ctx.moveTo(width, 0); ctx.lineTo(width, height); ctx.lineTo(0, height / 2); break
            case Qt.AlignRight: ctx.moveTo(0, 0); ctx.lineTo(0, height); ctx.lineTo(width, height / 2); break
            default: ctx.moveTo(0, height); ctx.lineTo(width, height); ctx.lineTo(width / 2, 0); break
            }
            ctx.closePath()
            ctx.fill()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        QQ.Connections {
            target: arrow
            function onColorChanged() { parent.requestPaint() }
            function onAlignmentChanged() { parent.requestPaint() }
        }
    }
}
