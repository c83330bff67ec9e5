import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0

// An invisible spacer: 20 dp in portrait, 50 dp in landscape, or `absoluteWidth`.
QQ.Item {
    property real absoluteWidth: 0

    width: absoluteWidth > 0 ? absoluteWidth : Units.dp(ApplicationInfo.isPortrait ? 20 : 50)
    height: width
}
