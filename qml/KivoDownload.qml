import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
import hollin.Mobile.ApplicationSettings 1.0
import hollin.Mobile.KivoManager 1.0
import "downloadrules.js" as Rules

// The download dialog of one product: pick its packages, start or update their download, watch
// the progress, abort, open the installed product. Closing it stops nothing.
Popup {
    id: downloadPopup

    property ZelkoApp.Kivo kivoData: null
    readonly property int kivoStatus: kivoData ? kivoData.status : 0
    readonly property bool downloading: kivoData ? kivoData.downloading : false
    readonly property bool extracting: kivoData ? kivoData.extracting : false
    readonly property bool updateAvailable: kivoData ? kivoData.updateAvailable : false
    readonly property var kivoState: ({ status: kivoStatus, downloading: downloading, extracting: extracting,
                                         updateAvailable: updateAvailable })
    readonly property bool narrow: root.mobile
    property string freeSpaceText: ""

    // True from the start of an opening until the dialog closes; the disk-space warning of a
    // package shows at most once in that time.
    property bool shown: false
    property var warnedPackages: ({})

    function abortDownloading() {
        if (kivoData)
            kivoData.abortDownload()
    }

    function downloadArchiveNew() {
        if (!kivoData)
            return
        const rows = checkedRows()
        for (let i = 0; i < rows.length; ++i)
            kivoData.download(rows[i])
    }

    function checkDiskSpace() {
        const free = KivoManager.freeCacheSpace()
        freeSpaceText = free < 0 ? qsTr("unbekannt") : root.formatFileSize(free)
    }

    // Row numbers whose check box is checked, in row order.
    function checkedRows() {
        const rows = []
        const repeater = body.item ? body.item.packageRows : null
        for (let i = 0; repeater && i < repeater.count; ++i) {
            const row = repeater.itemAt(i)
            if (row && row.download)
                rows.push(i)
        }
        return rows
    }

    function checkPackageSpace(infos) {
        if (!shown || !infos || !kivoData)
            return
        const key = [kivoData.dienstId, infos.kind, infos.id, infos.aid].join("\n")
        if (warnedPackages[key])
            return
        if (!Rules.lacksSpace(KivoManager.freeCacheSpace(), infos.sizeUncompressed))
            return
        warnedPackages[key] = true
        errorPopup.diskSpaceError(1)
    }

    function leftClicked() {
        const kivo = kivoData
        if (!kivo || !Rules.leftEnabled(kivoState))
            return
        if (!Rules.leftOpens(kivoState)) {
            abortDownloading()
            return
        }
        const props = { kivoId: kivo.dienstId, entrypoint: kivo.entrypoint }
        close()
        kivo.replaceTrackingJS()
        root.openBrowserPage(props)
        kivo.clicked()
        KivoManager.refreshKivos()
    }

    function rightClicked() {
        if (!kivoData || !Rules.rightEnabled(kivoState))
            return
        if (Rules.rightAsksForUpdate(kivoState))
            body.item.updateQuestion.show()
        else
            downloadArchiveNew()
    }

    function updateNow() {
        const kivo = kivoData
        if (!kivo)
            return
        const rows = checkedRows()
        kivo.updatePackages()
        if (kivo.status !== Rules.MainPackage)
            return
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i] !== 0)
                kivo.download(rows[i])
        }
    }

    onDownloadingChanged: checkDiskSpace()
    onExtractingChanged: checkDiskSpace()
    onKivoStatusChanged: checkDiskSpace()

    Connections {
        target: downloadPopup.kivoData
        function onRemoved() { downloadPopup.checkDiskSpace() }
    }

    onAboutToShow: {
        shown = true
        warnedPackages = {}
        used = true
        checkDiskSpace()
        const repeater = body.item ? body.item.packageRows : null
        for (let i = 0; repeater && i < repeater.count; ++i) {
            const row = repeater.itemAt(i)
            if (row) {
                row.refresh()
                checkPackageSpace(row.infos)
            }
        }
    }
    onClosed: {
        shown = false
        if (body.item)
            body.item.updateQuestion.close()
    }

    objectName: "kivoDownload"
    Material.accent: ApplicationSettings.accentColor
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    topPadding: -5
    width: narrow && parent ? parent.width : 650
    height: narrow && parent ? parent.height : contentItem.implicitHeight + 5

    // The contents are made when the dialog first opens.
    property bool used: false

    contentItem: Loader {
        id: body
        active: downloadPopup.used
        sourceComponent: Item {
            readonly property alias packageRows: packageRows
            readonly property alias updateQuestion: updateQuestion
            implicitHeight: column.height

            Component.onCompleted: downloadPopup.checkDiskSpace()

            Flickable {
                anchors.fill: parent
                contentHeight: column.height
                interactive: contentHeight > height
                clip: interactive
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: column
                    width: parent.width
                    spacing: 15

                    Rectangle {
                        id: headerBar
                        width: parent.width
                        height: Math.max(52, title.height + 10)
                        color: ApplicationSettings.blue

                        Image {
                            anchors { top: parent.bottom; left: parent.left; right: parent.right }
                            source: ApplicationSettings.getImagePath("header.svg")
                            fillMode: Image.PreserveAspectFit
                            sourceSize.width: width
                        }

                        Label {
                            id: title
                            objectName: "downloadTitle"
                            anchors { left: parent.left; leftMargin: 15; right: closeButton.left; rightMargin: 5
                                      verticalCenter: parent.verticalCenter }
                            text: qsTr("Download: %1").arg(downloadPopup.kivoData ? downloadPopup.kivoData.titel : "")
                            font.bold: true
                            font.pixelSize: downloadPopup.narrow ? 16 : 18
                            color: "#fff"
                            wrapMode: Text.Wrap
                        }

                        KivoButton {
                            id: closeButton
                            objectName: "downloadClose"
                            anchors { right: parent.right; top: parent.top }
                            width: parent.height
                            height: parent.height
                            buttonIcon: ApplicationSettings.getImagePath("icon_close.svg")
                            Accessible.name: qsTr("Downloadfenster schließen")
                            onClicked: downloadPopup.close()
                        }
                    }

                    Item { width: 1; height: 1 }

                    Label {
                        objectName: "downloadNotice"
                        x: 15
                        width: parent.width - 30
                        wrapMode: Text.Wrap
                        font.pixelSize: downloadPopup.narrow ? 16 : 18
                        text: qsTr("Laden Sie Ihre Inhalte jetzt herunter. Wir empfehlen Ihnen hierfür eine WLAN-Verbindung. Bitte die App während des Downloads nicht verlassen. Der Download läuft im Hintergrund und Sie können das Download-Fenster schließen.")
                    }

                    Label {
                        objectName: "freeSpace"
                        x: 15
                        width: parent.width - 30
                        wrapMode: Text.Wrap
                        font.pixelSize: downloadPopup.narrow ? 16 : 18
                        text: qsTr("Verfügbarer Speicherplatz auf diesem Gerät: %1").arg(downloadPopup.freeSpaceText)
                    }

                    Repeater {
                        id: packageRows
                        objectName: "packageRows"
                        model: downloadPopup.kivoData ? downloadPopup.kivoData.additionalInfos : null

                        delegate: Column {
                            id: packageRow
                            objectName: "packageRow" + index
                            x: 15
                            width: column.width - 30

                            readonly property var infos: model.infos
                            readonly property bool packageDownloading: !!infos && infos.downloading
                            readonly property bool packageExtracting: !!infos && infos.extracting
                            readonly property bool packageBusy: packageDownloading || packageExtracting
                            // The user's own choice, for rows that are not locked.
                            property bool chosen: false
                            readonly property bool locked: Rules.rowLocked(index, downloadPopup.kivoState, packageBusy)
                            readonly property bool download: Rules.rowChecked(index, downloadPopup.kivoState, packageBusy, chosen)
                            readonly property int progress: infos && infos.downloadProgress > 0 ? infos.downloadProgress : 0

                            function toggle() {
                                if (!locked)
                                    chosen = !chosen
                            }
                            // A package on its way stays checked when it ends.
                            function refresh() {
                                if (packageBusy)
                                    chosen = true
                            }

                            onPackageBusyChanged: refresh()
                            Component.onCompleted: {
                                refresh()
                                downloadPopup.checkPackageSpace(infos)
                            }

                            Row {
                                id: rowLine
                                width: parent.width
                                height: Math.max(checkBox.implicitHeight, 30)
                                spacing: 5

                                CheckBox {
                                    id: checkBox
                                    objectName: "packageCheck" + index
                                    anchors.verticalCenter: parent.verticalCenter
                                    checkable: false
                                    checked: packageRow.download
                                    Material.accent: ApplicationSettings.blue
                                    Material.foreground: packageRow.download ? "#000" : ApplicationSettings.blue
                                    focusPolicy: Qt.NoFocus
                                    Accessible.name: label.text
                                    Accessible.onToggleAction: packageRow.toggle()
                                    Accessible.onPressAction: packageRow.toggle()

                                    // The row decides what a click does; the box only shows it.
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: packageRow.locked ? Qt.ArrowCursor : Qt.PointingHandCursor
                                        onClicked: packageRow.toggle()
                                    }
                                }

                                Label {
                                    id: label
                                    objectName: "packageLabel" + index
                                    anchors.verticalCenter: parent.verticalCenter
                                    font.pixelSize: 18
                                    wrapMode: Text.NoWrap
                                    color: packageRow.download ? "#000" : ApplicationSettings.blue
                                    text: (packageRow.infos ? packageRow.infos.title : "") + " ("
                                          + root.formatFileSize(packageRow.infos ? packageRow.infos.sizeUncompressed : 0) + ") "

                                    MouseArea {
                                        anchors { fill: parent; margins: -5 }
                                        cursorShape: packageRow.locked ? Qt.ArrowCursor : Qt.PointingHandCursor
                                        onClicked: packageRow.toggle()
                                    }
                                }

                                // The progress bar in the wide layout; a spacer in the narrow one.
                                Item {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(0, rowLine.width - checkBox.width - label.width - busy.width
                                                       - 3 * rowLine.spacing)
                                    height: 30

                                    Loader {
                                        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
                                        active: !downloadPopup.narrow
                                        sourceComponent: packageProgress
                                    }
                                }

                                BusyIndicator {
                                    id: busy
                                    objectName: "packageBusy" + index
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 30
                                    height: 30
                                    running: packageRow.packageBusy
                                    Material.accent: packageRow.packageExtracting ? Rules.green : ApplicationSettings.accentColor
                                }
                            }

                            Loader {
                                width: parent.width
                                active: downloadPopup.narrow
                                visible: active
                                sourceComponent: packageProgress
                            }

                            Component {
                                id: packageProgress
                                ProgressBar {
                                    objectName: "packageProgress" + index
                                    from: 0
                                    to: 1
                                    value: packageRow.progress / 100
                                    Behavior on value { NumberAnimation { duration: 250 } }
                                    readonly property color fillColor: packageRow.packageExtracting ? Rules.green
                                                                                                    : ApplicationSettings.accentColor
                                    contentItem: Item {
                                        implicitHeight: 4
                                        Rectangle {
                                            width: parent.width * parent.parent.visualPosition
                                            height: parent.height
                                            visible: packageRow.progress > 0
                                            color: parent.parent.fillColor
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // Wide layout.
                    Row {
                        objectName: "wideButtons"
                        visible: !downloadPopup.narrow
                        x: 15
                        width: parent.width - 30
                        spacing: 20

                        DialogButton {
                            id: wideLeft
                            objectName: "leftButton"
                            text: Rules.leftText(downloadPopup.kivoState, false)
                            enabled: Rules.leftEnabled(downloadPopup.kivoState)
                            colour: Rules.leftColor(downloadPopup.kivoState)
                            highlighted: Rules.leftHighlighted(downloadPopup.kivoState, false)
                            onClicked: downloadPopup.leftClicked()
                        }

                        Item {
                            width: Math.max(0, parent.width - wideLeft.width - wideRight.width - 2 * parent.spacing)
                            height: 1
                        }

                        DialogButton {
                            id: wideRight
                            objectName: "rightButton"
                            text: Rules.rightText(downloadPopup.kivoState, false)
                            enabled: Rules.rightEnabled(downloadPopup.kivoState)
                            colour: Rules.rightColor()
                            highlighted: true
                            onClicked: downloadPopup.rightClicked()
                        }
                    }

                    // Narrow layout.
                    Column {
                        objectName: "narrowButtons"
                        visible: downloadPopup.narrow
                        x: 15
                        width: parent.width - 30
                        spacing: 10

                        DialogButton {
                            objectName: "narrowLeftButton"
                            width: parent.width
                            text: Rules.leftText(downloadPopup.kivoState, true)
                            enabled: Rules.leftEnabled(downloadPopup.kivoState)
                            colour: Rules.leftColor(downloadPopup.kivoState)
                            highlighted: Rules.leftHighlighted(downloadPopup.kivoState, true)
                            onClicked: downloadPopup.leftClicked()
                        }

                        DialogButton {
                            objectName: "narrowRightButton"
                            width: parent.width
                            text: Rules.rightText(downloadPopup.kivoState, true)
                            enabled: Rules.rightEnabled(downloadPopup.kivoState)
                            colour: Rules.rightColor()
                            highlighted: true
                            onClicked: downloadPopup.rightClicked()
                        }
                    }

                    Item { width: 1; height: 1 }
                }
            }

            Message {
                id: updateQuestion
                objectName: "updateQuestion"
                text: qsTr("Möchten Sie dieses Produkt Updaten?")
                firstText: qsTr("Jetzt Updaten")
                secondText: qsTr("Zurück")
                onDoAction: downloadPopup.updateNow()
            }
        }
    }

    // A button of the dialog: 48 pixels high, in its own colour, with a pointing hand.
    component DialogButton: Button {
        property color colour
        height: 48
        Material.background: colour
        Material.elevation: 0

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
}
