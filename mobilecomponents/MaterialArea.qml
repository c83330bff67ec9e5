import QtQuick 2.15 as QQ
import hollin.Mobile.ApplicationInfo 1.0
import hollin.Mobile.ApplicationSettings 1.0

// A mouse area with a material touch ripple (on platforms with material design by default).
QQ.MouseArea {
    id: area

    property bool feedback: ApplicationInfo.materialDesign
    property color feedbackColor: Qt.darker(ApplicationSettings.colors ? ApplicationSettings.colors.body
                                                                       : ApplicationSettings.bodyColor, 1.4)
    property bool round: false
    property bool clipFeedback: true

    onPressed: if (feedback) ripple.start(mouse.x, mouse.y)

    MaterialAreaFeedback {
        id: ripple
        anchors.fill: parent
        visible: area.feedback
        color: area.feedbackColor
        round: area.round || !area.clipFeedback
        pressed: area.pressed
        z: -1
    }
}
