import QtQuick 2.15
import QtQuick.Window 2.15

// `shown` turns true once the window holding this item has handed its first frame to the scene
// graph: what that frame does not show is made then, while the frame is being drawn.
Item {
    id: gate

    property bool shown: false

    function markShown() { shown = true }

    Connections {
        target: gate.Window.window
        enabled: !gate.shown
        // Emitted on the GUI thread right before each frame's synchronisation; the call runs once
        // that synchronisation is over.
        function onAfterAnimating() { Qt.callLater(gate.markShown) }
    }
}
