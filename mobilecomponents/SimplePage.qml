import QtQuick 2.15 as QQ
import hollin.Mobile 1.7 as Tamo

// A page with an action bar above one content component.
Tamo.AbstractPage {
    id: page

    property QQ.Component pageComponent
    readonly property alias pageItem: content.item
    readonly property alias actionbarItem: actionBar
    property url customActionBar: ""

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
        customActionBar: page.customActionBar
        onBack: page.goBack()
        onTop: page.scrollToTop()
    }

    QQ.Loader {
        id: content
        y: page.headerHeight
        width: parent.width
        height: parent.height - page.headerHeight
        sourceComponent: page.pageComponent
    }
}
