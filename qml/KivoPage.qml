import QtQuick 2.15

// Least form of the product-list page; replaced when the product list lands.
Item {
    objectName: "kivoPage"
    property string pageName: "kivopage"
}
