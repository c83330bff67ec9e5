import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.Accessibility 1.0
import hollin.Mobile.ApplicationSettings 1.0

// Text in the application's font and colour, sized in density-independent units and following
// the accessibility settings.
QQ.Text {
    id: label

    // Size in dp (scaled down on phones), in px, or absolute; the first one set wins.
    property real pixelSize: 0
    property real pxSize: 0
    property real fontSize: 0
    property bool noScaling: false
    property bool bold: false
    property bool italic: false
    property bool black: false
    property bool condensed: false
    // A colour; anything else takes the configured text colour.
    property var textColor
    property bool center: false

    readonly property real deviceScaling: noScaling || ApplicationInfo.isTablet ? 1
                                          : (ApplicationInfo.isPhablet ? 0.9 : 0.8 * 1.2)

    function configured(name) {
        var value = ApplicationSettings[name]
        return typeof value === "string" ? value : ""
    }

    readonly property string platformFamily: ApplicationInfo.isIos
                                             ? (ApplicationInfo.isMobile ? "Helvetica Neue" : "Helvetica Neue LT Std")
                                             : "Roboto"
    readonly property string configuredFamily: configured(black ? "defaultFontBlack"
                                                                : (condensed ? "defaultFontCondensed" : "defaultFont"))

    font.family: configuredFamily !== "" ? configuredFamily : platformFamily
    font.pixelSize: Math.max(1, (pixelSize > 0 ? Units.dp(pixelSize) * deviceScaling
                                               : pxSize > 0 ? Units.px(pxSize)
                                               : fontSize > 0 ? fontSize : Units.px(32)) * Accessibility.fontScale)
    font.bold: bold || Accessibility.boldText
    font.italic: italic
    color: textColor !== undefined && textColor !== null && textColor !== "" ? textColor : ApplicationSettings.textColor
    horizontalAlignment: center ? QQ.Text.AlignHCenter : QQ.Text.AlignLeft
    wrapMode: QQ.Text.Wrap
    elide: QQ.Text.ElideRight
    style: Accessibility.contrastText ? QQ.Text.Outline : QQ.Text.Normal
    styleColor: Qt.colorEqual(color, "black") || color.hslLightness < 0.5 ? "white" : "black"
}
