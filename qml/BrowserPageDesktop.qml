import QtQuick 2.15

// Least form of the product page; replaced when the product viewer lands.
Item {
    property string kivoId: ""
    property string entrypoint: ""
    property string url: ""
}
