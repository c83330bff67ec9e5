import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationSettings 1.0

BusyIndicator {
    id: indicator

    width: 50
    height: 50
    anchors.centerIn: parent
    visible: running

    contentItem: Item {
        implicitWidth: 64
        implicitHeight: 64
        opacity: indicator.running ? 1 : 0
        Behavior on opacity { OpacityAnimator { duration: 250 } }

        Item {
            id: dots
            anchors.centerIn: parent
            width: 64
            height: 64

            RotationAnimator {
                target: dots
                running: indicator.visible && indicator.running
                from: 0
                to: 360
                loops: Animation.Infinite
                duration: 1500
            }

            Repeater {
                model: 9
                Rectangle {
                    x: dots.width / 2 - width / 2
                    y: dots.height / 2 - height / 2
                    width: 8
                    height: 8
                    radius: 5
                    color: ApplicationSettings.accentColor
                    transform: [
                        Translate { y: -Math.min(dots.width, dots.height) * 0.5 + 5 },
                        Rotation { angle: index / 9 * 360; origin.x: 4; origin.y: 4 }
                    ]
                }
            }
        }
    }
}
