import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.KivoManager 1.0
import hollin.Mobile.ApplicationSettings 1.0

// The sort links of the product list; the active one follows the sort role only.
Column {
    id: pageHeader

    readonly property var links: [
        { label: "Offline verfügbar", role: ZelkoApp.KivoModel.KivoStatusRole, order: Qt.DescendingOrder },
        { label: "Alle A-Z", role: ZelkoApp.KivoModel.TitelRole, order: Qt.AscendingOrder },
        { label: "Zuletzt genutzt", role: ZelkoApp.KivoModel.LastClickedRole, order: Qt.DescendingOrder },
        { label: "Neu", role: ZelkoApp.KivoModel.TimestampRole, order: Qt.DescendingOrder }
    ]
    readonly property int activeRole: ZelkoApp.Login.preferences ? ZelkoApp.Login.preferences.kivoSortRole : -1

    anchors { leftMargin: 15; rightMargin: 15 }
    spacing: 10

    Item {
        width: 1
        height: 15
    }

    Flow {
        id: flow
        width: parent.width - x
        x: root.mobile ? root.sideSpacing / 4 - 15 : root.sideSpacing - 10
        spacing: 10
        z: 10

        Label {
            height: 30
            text: "Anzeige:"
            font.pixelSize: 14
            color: "#383838"
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }

        Repeater {
            model: pageHeader.links

            MouseArea {
                id: link
                objectName: "sortLink" + index
                readonly property bool active: modelData.role === pageHeader.activeRole
                readonly property string label: modelData.label
                width: linkLabel.implicitWidth + 20
                height: 30
                enabled: ZelkoApp.Login.isLoggedIn
                hoverEnabled: enabled
                cursorShape: Qt.PointingHandCursor

                Accessible.role: Accessible.Link
                Accessible.name: "Sortierung: " + modelData.label + "."
                Accessible.ignored: root.popupOpen
                Accessible.onPressAction: link.choose()

                onClicked: choose()

                function choose() {
                    const preferences = ZelkoApp.Login.preferences
                    if (!preferences)
                        return
                    preferences.kivoSortRole = modelData.role
                    preferences.kivoSortOrder = modelData.order
                }

                Label {
                    id: linkLabel
                    anchors.centerIn: parent
                    text: modelData.label
                    font.pixelSize: 14
                    font.underline: link.active
                    color: link.active ? ApplicationSettings.blue : "#383838"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
