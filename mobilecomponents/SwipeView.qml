import QtQuick 2.15 as QQ
import hollin.Mobile 1.7 as Tamo

// Pages side by side that the user swipes through: one component per page (`pages`), or a
// `delegate` repeated over a `model`.
Tamo.ScrollView {
    id: view

    property list<QQ.Component> pages
    property var model
    property QQ.Component delegate
    property int currentIndex: 0
    readonly property int count: pagesRepeater.count
    property bool interactive: true

    invisibleScrollBars: true
    boundsBehavior: QQ.Flickable.StopAtBounds

    onCurrentIndexChanged: snapTo(currentIndex)
    onWidthChanged: snapTo(currentIndex)

    function snapTo(index) {
        if (flickableItem && !flickableItem.moving)
            flickableItem.contentX = Math.max(0, Math.min(count - 1, index)) * width
    }

    QQ.Row {
        id: row
        height: view.viewport.height

        QQ.Binding {
            target: view.flickableItem
            property: "interactive"
            value: view.interactive
        }

        QQ.Connections {
            target: view.flickableItem
            function onMovementEnded() {
                var index = Math.round(view.flickableItem.contentX / Math.max(1, view.width))
                view.currentIndex = Math.max(0, Math.min(view.count - 1, index))
                view.snapTo(view.currentIndex)
            }
        }

        QQ.Repeater {
            id: pagesRepeater
            model: view.delegate ? view.model : view.pages.length
            delegate: QQ.Loader {
                readonly property int pageIndex: index
                readonly property var pageData: view.delegate && typeof modelData !== "undefined" ? modelData : undefined
                width: view.viewport.width
                height: view.viewport.height
                sourceComponent: view.delegate ? view.delegate : view.pages[index]
            }
        }
    }
}
