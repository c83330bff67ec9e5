import QtQuick.Controls 1.4 as Controls

// Qt Quick Controls 1's own stack view, which the framework's StackView extends.
Controls.StackView {
}
