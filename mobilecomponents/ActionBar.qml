import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.Platform 1.0

// The title bar of a page. The body comes from Private/MainActionBar.qml or from the file
// named by `customActionBar`; it gets this bar as its `actionBar`.
QQ.Item {
    id: actionBar

    signal home()
    signal back()
    signal drawer()
    signal top()

    property string title
    property bool elided: true
    property bool hasNavigationDrawer: false
    property bool inner: false
    property bool popup: false
    property bool main: false
    property bool homepage: false
    property real drawerPull: 0
    property bool scrolledAway: false
    property url customActionBar: ""
    readonly property alias bar: body.item
    // The simulated iOS phone shows a status-bar strip above the bar.
    readonly property real statusBarHeight: ApplicationInfo.isIos && !ApplicationInfo.isMobile
                                            ? 20 : Platform.statusBarHeight()

    width: parent ? parent.width : 0
    height: statusBarHeight + Units.dp(50)
    y: scrolledAway ? -height : 0

    QQ.Loader {
        id: body
        y: actionBar.statusBarHeight
        width: parent.width
        height: Units.dp(50)
        source: actionBar.customActionBar.toString() !== "" ? actionBar.customActionBar
                                                             : Qt.resolvedUrl("Private/MainActionBar.qml")
        onLoaded: item.actionBar = actionBar
        onStatusChanged: if (status === QQ.Loader.Error) console.warn("Failed to load ActionBar")
    }
}
