import QtQuick 2.15

// As large as Brisa's main window at its start, so both draw the same area.
Rectangle {
    width: 1080 / 3
    height: 1920 / 3
    color: "#EEEEEE"
}
