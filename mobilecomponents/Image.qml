import QtQuick 2.15 as QQ

// Least form of the framework component; replaced when the component library lands.
QQ.Image {
}
