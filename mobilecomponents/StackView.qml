import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import hollin.Mobile 1.7 as Tamo
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.Accessibility 1.0
import hollin.Mobile.Platform 1.0
import "Private" as Private

// A page stack whose transition is chosen per push: a page's `viewTransition` (or the stack's
// own settings) picks fade, overlay or slide; otherwise the platform's transition.
Private.QtStackView {
    id: stack

    property bool fadeTransition: false
    property bool slideTransition: false
    property bool main: false
    property bool popup: false
    property bool popupShown: false
    readonly property bool mirror: Qt.application.layoutDirection === Qt.RightToLeft
    // The transition of the last push or pop and its length in ms.
    readonly property string transitionType: d.type
    readonly property int transitionDuration: d.duration

    readonly property real animationScale: Accessibility.animationScale
                                           * (ApplicationInfo.isAndroid && Platform.powersavingEnabled ? 0 : 1)

    // Drops every page above the first one at once, ending a running transition first.
    function flush() {
        completeTransition()
        if (depth > 1)
            pop({item: get(0), immediate: true})
    }

    // The page on the stack whose `identifier` is the given one, or null.
    function findPage(identifier) {
        for (var i = 0; i < depth; ++i) {
            var page = get(i, true)
            if (page && page.identifier === identifier)
                return page
        }
        return null
    }

    function transitionFor(page) {
        var asked = page && page.viewTransition !== undefined ? page.viewTransition : Tamo.ViewTransition.Default
        if (fadeTransition || Accessibility.reduceMotion || asked === Tamo.ViewTransition.Fade)
            return "fade"
        if (asked === Tamo.ViewTransition.Overlay)
            return "overlay"
        if (!slideTransition && asked !== Tamo.ViewTransition.Slide) {
            if (ApplicationInfo.isWinPhone)
                return "rotation"
            if (ApplicationInfo.isAndroid)
                return "zoom"
            if (ApplicationInfo.materialDesign)
                return "material"
        }
        return "slide"
    }

    QQ.QtObject {
        id: d
        property string type: ""
        property int duration: 0
        readonly property var lengths: ({fade: 500, overlay: 300, rotation: 300, zoom: 160, material: 160, slide: 300})
    }

    delegate: Controls.StackViewDelegate {
        function getTransition(properties) {
            var pop = properties.name === "popTransition"
            var page = pop ? properties.exitItem : properties.enterItem
            var type = stack.transitionFor(page)
            d.type = type
            d.duration = Math.round(d.lengths[type] * stack.animationScale)
            properties.length = d.duration
            properties.pop = pop
            properties.mirror = stack.mirror
            return this[type]
        }

        function transitionFinished(properties) {
            if (properties.exitItem) {
                properties.exitItem.x = 0
                properties.exitItem.y = 0
                properties.exitItem.opacity = 1
                properties.exitItem.scale = 1
                properties.exitItem.rotation = 0
            }
        }

        property QQ.Component fade: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            QQ.NumberAnimation { target: enterItem; property: "opacity"; from: 0; to: 1; duration: length; easing.type: QQ.Easing.OutSine }
            QQ.NumberAnimation { target: exitItem; property: "opacity"; from: 1; to: 0; duration: length; easing.type: QQ.Easing.OutSine }
        }

        property QQ.Component overlay: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            QQ.NumberAnimation {
                target: pop ? exitItem : enterItem
                property: "y"
                from: pop ? 0 : target.height
                to: pop ? target.height : 0
                duration: length
                easing.type: QQ.Easing.OutSine
            }
            QQ.PropertyAction { target: pop ? enterItem : exitItem; property: "z"; value: -1 }
        }

        property QQ.Component rotation: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            QQ.SequentialAnimation {
                QQ.NumberAnimation { target: exitItem; property: "rotation"; from: 0; to: pop ? -90 : 90; duration: length / 2 }
                QQ.NumberAnimation { target: enterItem; property: "rotation"; from: pop ? 90 : -90; to: 0; duration: length / 2 }
            }
        }

        property QQ.Component zoom: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            QQ.NumberAnimation { target: pop ? exitItem : enterItem; property: "scale"; from: pop ? 1 : 0.9; to: pop ? 0.9 : 1; duration: length; easing.type: QQ.Easing.OutSine }
            QQ.NumberAnimation { target: pop ? exitItem : enterItem; property: "opacity"; from: pop ? 1 : 0; to: pop ? 0 : 1; duration: length; easing.type: QQ.Easing.OutSine }
        }

        property QQ.Component material: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            QQ.NumberAnimation {
                target: pop ? exitItem : enterItem
                property: "y"
                from: pop ? 0 : target.height * 0.1
                to: pop ? target.height * 0.1 : 0
                duration: length
                easing.type: QQ.Easing.OutSine
            }
            QQ.NumberAnimation { target: pop ? exitItem : enterItem; property: "opacity"; from: pop ? 1 : 0; to: pop ? 0 : 1; duration: length; easing.type: QQ.Easing.OutSine }
        }

        property QQ.Component slide: Controls.StackViewTransition {
            property int length
            property bool pop
            property bool mirror
            readonly property real direction: (pop ? -1 : 1) * (mirror ? -1 : 1)
            QQ.NumberAnimation { target: enterItem; property: "x"; from: direction * target.width; to: 0; duration: length; easing.type: QQ.Easing.OutSine }
            QQ.NumberAnimation { target: exitItem; property: "x"; from: 0; to: -direction * target.width / 3; duration: length; easing.type: QQ.Easing.OutSine }
        }
    }
}
