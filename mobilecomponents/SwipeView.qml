import QtQuick.Controls 2.15 as Q

// Least form of the framework component; replaced when the component library lands.
Q.SwipeView {
}
