import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.Accessibility 1.0
import hollin.Mobile.Platform 1.0

// The framework's standard animation: 220 ms, easing OutSine, scaled by the accessibility setting.
QQ.NumberAnimation {
    property int length: 220

    duration: length * Accessibility.animationScale * (ApplicationInfo.isAndroid && Platform.powersavingEnabled ? 0 : 1)
    easing.type: QQ.Easing.OutSine
}
