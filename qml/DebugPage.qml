import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.Platform 1.0

// Build and folder facts; reachable only when debugging is enabled.
Popup {
    id: debugPage

    property var kivoData: null
    property var paths: []
    // Made on first use: the page is only ever shown while debugging.
    property bool used: false

    modal: true
    padding: 10
    bottomMargin: safeArea.bottom
    width: root.mobile ? root.width : 1000
    height: root.mobile ? root.height : (body.item ? body.item.contentHeight : 0) + 20
    anchors.centerIn: parent

    onVisibleChanged: {
        if (!visible)
            return
        used = true
        paths = KivoManager.d_logPaths() || []
    }

    component InfoLine: Column {
        property alias text: label.text
        width: parent.width
        Label {
            id: label
            width: parent.width
            font.pixelSize: 25
            font.bold: true
            textFormat: Text.StyledText
            wrapMode: Text.WrapAnywhere
        }
        Rectangle { width: parent.width; height: 1; color: "grey" }
    }

    contentItem: Loader {
        id: body
        active: debugPage.used
        sourceComponent: Flickable {
            contentHeight: content.implicitHeight
            clip: true

            Column {
                id: content
                width: parent.width

                InfoLine { text: "Version: <i>" + Platform.appVersion + "</i>" }
                InfoLine { text: "Build: <i>" + Platform.buildNumber + "</i>" }
                InfoLine { text: "ID: <i>" + Platform.appId + "</i>" }
                InfoLine { text: "OSVersion: <i>" + Platform.osVersion + "</i>" }
                InfoLine { text: "BuildTime: <i>" + Platform.buildTime + "</i>" }
                InfoLine { text: "BuildDate: <i>" + Platform.buildDate + "</i>" }
                InfoLine { text: "BuildSource: <i>" + Platform.buildSource + "</i>" }
                InfoLine { text: "BuildSourceLib: <i>" + Platform.buildSourceLib + "</i>" }

                Row {
                    width: parent.width
                    Label { text: "Paths:"; font.pixelSize: 25; font.bold: true }
                    Column {
                        Repeater {
                            model: debugPage.paths
                            Label {
                                width: content.width - 100
                                text: modelData
                                font.pixelSize: 20
                                font.bold: true
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                    }
                }

                CustomButton {
                    width: parent.width
                    text: "Schließen"
                    onClicked: debugPage.visible = false
                }
            }
        }
    }
}
