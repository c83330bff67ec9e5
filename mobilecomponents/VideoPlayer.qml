import QtQuick 2.15 as QQ
import QtMultimedia 5.15 as Media
import hollin.Mobile 1.6 as Tamo
import hollin.Mobile.ApplicationInfo 1.0

// A video on a black background with play, pause, rewind and forward controls; a tap shows or
// hides the controls.
QQ.MouseArea {
    id: player

    property alias source: video.source
    property bool autoLoad: true
    property bool autoPlay: false
    readonly property alias position: video.position
    readonly property alias duration: video.duration
    readonly property bool playing: video.playbackState === Media.MediaPlayer.PlayingState
    readonly property bool paused: video.playbackState === Media.MediaPlayer.PausedState
    readonly property bool stopped: video.playbackState === Media.MediaPlayer.StoppedState
    property bool showControls: true
    // How far rewind and forward jump, in ms.
    property int skip: 10000

    function play() { video.play() }
    function pause() { video.pause() }
    function stop() { video.stop() }
    // Moves by `offset` ms from the current position, within the video.
    function seek(offset) { video.seek(Math.max(0, Math.min(video.duration, video.position + offset))) }

    onClicked: showControls = !showControls

    QQ.Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Media.Video {
        id: video
        anchors.fill: parent
        autoLoad: player.autoLoad
        autoPlay: player.autoPlay
        fillMode: Media.VideoOutput.PreserveAspectFit
    }

    QQ.Row {
        objectName: "videoControls"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Units.dp(20)
        spacing: Units.dp(30)
        opacity: player.showControls ? 1 : 0
        visible: opacity > 0
        QQ.Behavior on opacity {
            Tamo.NumberAnimation {}
        }

        QQ.Repeater {
            model: ["rewind", "play", "forward"]
            delegate: Tamo.MaterialArea {
                objectName: "video-" + modelData
                width: Units.dp(44)
                height: width
                round: true
                onClicked: {
                    if (modelData === "rewind")
                        player.seek(-player.skip)
                    else if (modelData === "forward")
                        player.seek(player.skip)
                    else if (player.playing)
                        player.pause()
                    else
                        player.play()
                }
                Tamo.Image {
                    anchors.fill: parent
                    autoSvg: true
                    source: Qt.resolvedUrl("img/" + (modelData === "play" && player.playing ? "pause" : modelData) + ".svg")
                }
            }
        }
    }
}
