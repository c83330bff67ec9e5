import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls

// The base of every page of a Tamo StackView.
QQ.Item {
    id: page

    signal top()
    signal scrollToTop()
    signal scrollToBottom()
    signal backRequested(var event)
    signal aboutToShow()
    signal shown()
    signal aboutToHide()
    signal hidden()
    signal focus()
    signal blur()

    property string title
    property string identifier
    property string navigationKey
    property bool hasNavigationDrawer: false
    property bool popup: false
    property bool inner: false
    property bool fullscreen: false
    property bool ready: true
    property bool inactive: false
    property real rootWidth: stackView ? stackView.width : width
    property real rootHeight: stackView ? stackView.height : height
    property real headerHeight: 0
    // How a stack view brings this page in (ViewTransition.Default, Slide, Fade, Overlay).
    property int viewTransition: 0
    readonly property QQ.Item stackView: Controls.Stack.view

    function goBack() {
        if (stackView)
            stackView.pop()
    }

    function closePopup() {
        if (stackView && typeof stackView.closePopup === "function")
            stackView.closePopup()
        else
            console.warn("The StackView we are in has no method 'closePopup', you can only use this in a popup")
    }

    Controls.Stack.onStatusChanged: {
        switch (Controls.Stack.status) {
        case Controls.Stack.Activating: aboutToShow(); break
        case Controls.Stack.Active: shown(); focus(); break
        case Controls.Stack.Deactivating: aboutToHide(); blur(); break
        case Controls.Stack.Inactive: hidden(); break
        }
    }
}
