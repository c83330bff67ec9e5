import QtQuick 2.15 as QQ
import QtQuick.Controls 1.4 as Controls
import hollin.Mobile 1.6 as Tamo
import hollin.Mobile.ApplicationInfo 1.0

// A spinner in the middle of its parent that fades in and out with `active`.
Controls.BusyIndicator {
    id: indicator

    property bool active: true
    property real size: 40

    anchors.centerIn: parent
    width: Units.dp(size)
    height: width
    opacity: active ? 1 : 0
    running: active || opacity > 0
    visible: opacity > 0

    QQ.Behavior on opacity {
        Tamo.NumberAnimation {}
    }
}
