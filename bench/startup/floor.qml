import QtQuick 2.15

// Brisa's main window's nominal size; the view sizes it to the window, as Brisa's does.
Rectangle {
    width: 1080 / 3
    height: 1920 / 3
    color: "#EEEEEE"
}
