import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import QtQuick.Controls.Material 2.15

// Renders the Material style's round button (colour #066089, a 60 x 60 control, no icon) at
// elevation 6 and 12 with 40 px of room around the control for the shadow, as the pictures
// img/round_button.png and img/round_button_pressed.png. Run it in a transparent QQuickView with
// the Material style, the output folder as the last argument, once as it is and once with
// QT_SCALE_FACTOR=2 for the @2x pictures, e.g.
//   QT_QUICK_CONTROLS_STYLE=Material qmlscene --transparent scripts/render-round-button.qml img
Row {
    id: row
    readonly property string folder: Qt.application.arguments[Qt.application.arguments.length - 1]
    property string suffix: Screen.devicePixelRatio > 1 ? "@2x" : ""
    Item {
        id: up; width: 140; height: 140
        RoundButton { x: 40; y: 40; width: 60; height: 60; Material.background: "#066089"; Material.elevation: 6 }
    }
    Item {
        id: down; width: 140; height: 140
        RoundButton { x: 40; y: 40; width: 60; height: 60; Material.background: "#066089"; Material.elevation: 12 }
    }
    Timer {
        interval: 500; running: true
        onTriggered: up.grabToImage(function(r) {
            r.saveToFile(row.folder + "/round_button" + row.suffix + ".png")
            down.grabToImage(function(d) {
                d.saveToFile(row.folder + "/round_button_pressed" + row.suffix + ".png")
                Qt.quit()
            }, Qt.size(down.width * Screen.devicePixelRatio, down.height * Screen.devicePixelRatio))
        }, Qt.size(up.width * Screen.devicePixelRatio, up.height * Screen.devicePixelRatio))
    }
}
