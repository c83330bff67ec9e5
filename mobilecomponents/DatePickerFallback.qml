import QtQuick 2.15
import QtQuick.Window 2.15
import QtQml 2.15
import QtQuick.Controls 1.4 as Controls
import hollin.Mobile.ApplicationSettings 1.0

// Stand-in for a native date and time picker. The picker object reads `date` on accepted()
// and disposes of the window.
Window {
    id: picker

    property date date
    property date minimumDate
    property date maximumDate
    // 0 date, 1 time, 2 date and time
    property int type: 0

    signal accepted()
    signal rejected()

    function valid(d) { return d instanceof Date && !isNaN(d.getTime()) }

    // The picked date with one part changed; parts left undefined stay.
    function changed(year, month, day, hours, minutes) {
        var d = valid(picker.date) ? new Date(picker.date.getTime()) : new Date()
        if (year !== undefined)
            d.setFullYear(year, month, day)
        if (hours !== undefined)
            d.setHours(hours)
        if (minutes !== undefined)
            d.setMinutes(minutes)
        return d
    }

    modality: Qt.ApplicationModal
    visible: true
    color: ApplicationSettings.bodyColor
    width: content.width + 20
    height: content.height + 20
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    component DialogButton: Rectangle {
        property alias text: label.text
        signal clicked()

        objectName: "button:" + text
        implicitWidth: Math.max(80, label.implicitWidth + 24)
        implicitHeight: label.implicitHeight + 14
        radius: 3
        color: area.pressed ? "#dddddd" : "#ffffff"
        Text {
            id: label
            anchors.centerIn: parent
            textFormat: Text.PlainText
            color: ApplicationSettings.textColor
            font.pixelSize: 14
        }
        MouseArea {
            id: area
            anchors.fill: parent
            onClicked: parent.clicked()
        }
    }

    Column {
        id: content
        x: 10
        y: 10
        spacing: 12
        width: Math.max(titleText.visible ? titleText.implicitWidth : 0,
                        calendar.visible ? calendar.width : 0, timeRow.visible ? timeRow.width : 0, buttonRow.width)

        Text {
            id: titleText
            objectName: "title"
            text: picker.title
            visible: text !== ""
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: 16
            color: ApplicationSettings.textColor
        }

        Controls.Calendar {
            id: calendar
            objectName: "calendar"
            locale: Qt.locale("de_DE")
            visible: picker.type !== 1
            width: 280
            height: 250
            selectedDate: picker.valid(picker.date) ? picker.date : new Date()
            onClicked: picker.date = picker.changed(date.getFullYear(), date.getMonth(), date.getDate())

            Binding on minimumDate {
                when: picker.valid(picker.minimumDate)
                value: picker.minimumDate
                restoreMode: Binding.RestoreBindingOrValue
            }
            Binding on maximumDate {
                when: picker.valid(picker.maximumDate)
                value: picker.maximumDate
                restoreMode: Binding.RestoreBindingOrValue
            }
        }

        Row {
            id: timeRow
            objectName: "time"
            visible: picker.type !== 0
            spacing: 6
            Controls.SpinBox {
                id: hours
                objectName: "hours"
                minimumValue: 0
                maximumValue: 23
                prefix: value < 10 ? "0" : ""
                value: picker.valid(picker.date) ? picker.date.getHours() : 0
                onValueChanged: if (picker.valid(picker.date) && picker.date.getHours() !== value)
                                    picker.date = picker.changed(undefined, undefined, undefined, value)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: ":"
                font.bold: true
                color: ApplicationSettings.textColor
            }
            Controls.SpinBox {
                id: minutes
                objectName: "minutes"
                minimumValue: 0
                maximumValue: 59
                prefix: value < 10 ? "0" : ""
                value: picker.valid(picker.date) ? picker.date.getMinutes() : 0
                onValueChanged: if (picker.valid(picker.date) && picker.date.getMinutes() !== value)
                                    picker.date = picker.changed(undefined, undefined, undefined, undefined, value)
            }
        }

        Item {
            width: content.width
            height: buttonRow.height
            Row {
                id: buttonRow
                anchors.right: parent.right
                spacing: 8
                DialogButton { text: "Abbrechen"; onClicked: picker.rejected() }
                DialogButton { text: "OK"; onClicked: picker.accepted() }
            }
        }
    }
}
