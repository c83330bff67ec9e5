import QtQuick 2.15

// Least form of the login panel; replaced when the login panel lands.
Item {
    property bool hide: false
    property bool hideView: false
    readonly property bool opened: false
    function clear() {}
}
