import QtQuick 2.15 as QQ
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0

// A page with an optional sidebar beside its content. On phones and narrow phablets the sidebar
// collapses: choosing an entry then asks (requestInnerPush) to push the content onto the main stack.
Tamo.AbstractPage {
    id: page

    signal requestInnerPush(int index, var properties)

    property QQ.Component sidebarComponent
    property QQ.Component pageComponent
    property real sidebarWidth: Units.dp(320)
    readonly property bool collapseSidebar: !ApplicationInfo.isTablet || (ApplicationInfo.isPhablet && width < Units.dp(700))
    property int currentIndex: -1
    property var currentProperties: ({})
    readonly property alias sidebarItem: sidebar.item
    readonly property alias pageItem: content.item
    readonly property alias actionbarItem: actionBar

    // Shows entry `index` of the sidebar: beside it, or on small screens in the main stack.
    function select(index, properties) {
        currentIndex = index
        currentProperties = properties || ({})
        if (collapseSidebar)
            requestInnerPush(index, currentProperties)
    }

    headerHeight: fullscreen ? 0 : actionBar.height

    Tamo.ActionBar {
        id: actionBar
        visible: !page.fullscreen
        z: 1
        title: page.title
        hasNavigationDrawer: page.hasNavigationDrawer
        inner: page.inner
        popup: page.popup
        main: page.stackView ? page.stackView.depth <= 1 : true
        onBack: page.goBack()
        onTop: page.scrollToTop()
    }

    QQ.Loader {
        id: sidebar
        y: page.headerHeight
        width: page.collapseSidebar ? parent.width : page.sidebarWidth
        height: parent.height - page.headerHeight
        sourceComponent: page.sidebarComponent
    }

    QQ.Loader {
        id: content
        x: sidebar.item ? sidebar.width : 0
        y: page.headerHeight
        width: parent.width - x
        height: parent.height - page.headerHeight
        active: !page.collapseSidebar || !page.sidebarComponent
        sourceComponent: page.pageComponent
    }
}
