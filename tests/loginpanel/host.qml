import QtQuick 2.15
import "qrc:/qml"

// The panel on its own, in a window of the size a test asks for.
Item {
    id: root
    objectName: "root"
    width: 1000
    height: 700

    readonly property bool mobile: width < 630

    LoginBrowserPage {
        id: loginPopup
        objectName: "loginPopup"
    }
}
