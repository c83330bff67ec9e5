.pragma library

// The download dialog's buttons and package check boxes as plain functions of the product's state
// s = { status, downloading, extracting, updateAvailable } (status: 0 nothing installed, 1 main
// package, 2 complete), so that one table of states checks them all.

var NoPackage = 0
var MainPackage = 1
var CompletePackage = 2

var blue = "#066089"
var green = "#4CAF50"

function installed(s) { return s.status !== NoPackage }
function busy(s) { return s.downloading || s.extracting }

function abortText() { return qsTr("gesamten Downloadvorgang abbrechen") }

// Left button: opens the installed product, or aborts the running download.
function leftText(s, narrow) {
    var aborting = narrow ? s.downloading : busy(s)
    if (aborting || !installed(s))
        return abortText()
    return qsTr("ÖFFNEN")
}

function leftEnabled(s) { return (s.downloading || installed(s)) && !s.extracting }

function leftColor(s) { return busy(s) || !installed(s) ? blue : green }

function leftHighlighted(s, narrow) { return narrow ? s.downloading || installed(s) : s.downloading }

// What a click on the enabled left button does: true opens the product, false aborts.
function leftOpens(s) { return installed(s) && !s.downloading }

// Right button: starts the download of the checked packages, or asks before an update.
function rightText(s, narrow) {
    if (!s.updateAvailable)
        return qsTr("Download starten")
    if (narrow && s.extracting)
        return qsTr("Entpacken")
    return qsTr("Update Starten")
}

// Never while a package downloads or unpacks: a second download of a package being unpacked would
// spoil both.
function rightEnabled(s) { return !busy(s) && (s.status !== CompletePackage || s.updateAvailable) }

function rightColor() { return blue }

function rightAsksForUpdate(s) { return s.updateAvailable }

// A package row's check box: the main package (row 0) is always part of a download, a complete
// product has every package, a package on its way is checked; otherwise the user's choice.
function rowLocked(row, s, packageBusy) { return row === 0 || packageBusy || s.status === CompletePackage }

function rowChecked(row, s, packageBusy, chosen) { return rowLocked(row, s, packageBusy) || chosen }

// The disk-space warning of a package: fewer free bytes than twice its unpacked size. An unknown
// amount of free space (negative) warns of nothing.
function lacksSpace(freeBytes, sizeUncompressed) { return freeBytes >= 0 && freeBytes < 2 * sizeUncompressed }
