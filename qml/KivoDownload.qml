import QtQuick 2.15
import QtQuick.Controls 2.15

// Least form of the product dialog; replaced when the download and remove dialogs land.
Popup {
    property var kivoData: null
}
