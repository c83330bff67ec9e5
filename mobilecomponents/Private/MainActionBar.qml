import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0

// The platform's action-bar body: the iPhone form on iOS (and on the desktop, which simulates
// an iPhone), else the Android form.
QQ.Loader {
    id: main

    property QQ.Item actionBar

    source: Qt.resolvedUrl(ApplicationInfo.isIos ? "IPhoneActionBar.qml" : "AndroidActionBar.qml")
    onLoaded: item.actionBar = main.actionBar
    onActionBarChanged: if (item) item.actionBar = actionBar
}
