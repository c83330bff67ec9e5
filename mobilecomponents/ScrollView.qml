import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import QtQuick.Controls.Styles 1.4 as Styles
import hollin.Mobile.ApplicationInfo 1.0

// A scroll view with thin mobile scroll bars that show only while scrolling; none at all with
// `invisibleScrollBars`.
Controls.ScrollView {
    id: view

    property bool invisibleScrollBars: false
    property real topPadding: 0
    property int boundsBehavior: QQ.Flickable.DragAndOvershootBounds

    frameVisible: false
    horizontalScrollBarPolicy: invisibleScrollBars ? Qt.ScrollBarAlwaysOff : Qt.ScrollBarAsNeeded
    verticalScrollBarPolicy: invisibleScrollBars ? Qt.ScrollBarAlwaysOff : Qt.ScrollBarAsNeeded

    style: Styles.ScrollViewStyle {
        transientScrollBars: true
        handle: QQ.Item {
            implicitWidth: Units.dp(8)
            implicitHeight: Units.dp(8)
            QQ.Rectangle {
                anchors.fill: parent
                anchors.margins: Units.dp(2)
                radius: width / 2
                color: "#80000000"
            }
        }
        scrollBarBackground: QQ.Item {
            implicitWidth: Units.dp(8)
            implicitHeight: Units.dp(8)
        }
        incrementControl: QQ.Item {}
        decrementControl: QQ.Item {}
    }

    // The default property takes the content item, so the bindings to the flickable live here.
    readonly property list<QQ.QtObject> flickableBindings: [
        QQ.Binding {
            target: view.flickableItem
            property: "boundsBehavior"
            value: view.boundsBehavior
        },
        QQ.Binding {
            target: view.flickableItem
            property: "topMargin"
            value: view.topPadding
        }
    ]
}
