/*
 * Turns an HTML fragment into a page that prints itself when loaded and hands it to the desktop's
 * default handler. Image sources are first made absolute, then the matching images are re-encoded
 * into the temporary folder and the sources redirected to those copies, and only then is the page
 * saved and opened. Each print call ends in exactly one signal, success or failure; image problems
 * are merely logged and don't stop the print.
 */
#include "printmanager.h"

#include "paths.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

namespace Printmanager {

namespace {

const QString SourceAttribute = QStringLiteral("src=\"");
const QString LocalSource = QStringLiteral("src=\"file://localhost/");
const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString PrintmanagerBase::printFile()
{
    return Paths::temp(QStringLiteral("zelko_print.html"));
}

void PrintmanagerBase::print(const QString &htmlString, const QString &kivoId)
{
    // The id names the product's folder: one plain path segment only.
    if (!Paths::isSafeSegment(kivoId)) {
        qWarning() << "Printmanager kivo id is no folder name:" << kivoId;
        emit printFailed(kivoId);
        return;
    }
    const QString productFolder = Paths::kivo(kivoId);
    QString html = htmlString;
    html.replace(SourceAttribute, LocalSource + productFolder + QLatin1Char('/'));
    html = handleImageLocation(html, productFolder);
    html.prepend(QStringLiteral("<body onload=\"window.print()\">"));
    html.append(QStringLiteral("</body>"));
    html.prepend(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"));
    html.append(QStringLiteral("</head></html>"));

    // Written beside the old file and put in its place only when complete.
    const QString path = printFile();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Failed to open html file" << path << file.errorString();
        emit printFailed(kivoId);
        return;
    }
    file.setPermissions(OwnerOnly);
    const QByteArray content = html.toUtf8();
    // A short write skips commit, so QSaveFile discards its temporary file and an earlier page
    // stays as it was.
    if (file.write(content) != content.size() || !file.commit()) {
        qWarning() << "Failed to write content to html file!" << file.errorString();
        emit printFailed(kivoId);
        return;
    }
    QFile::setPermissions(path, OwnerOnly);

    // True means only that the open request was accepted; printSuccess therefore doesn't confirm
    // that anything reached a printer.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        emit printSuccess(kivoId);
    } else {
        qWarning() << "Could not open File" << path;
        emit printFailed(kivoId);
    }
}

QString PrintmanagerBase::handleImageLocation(const QString &html, const QString &productFolder)
{
    const QString folderPrefix = productFolder + QLatin1Char('/');
    // Each reference: the text after one marker up to the next (empty ones dropped).
    QStringList references;
    int from = html.indexOf(LocalSource);
    while (from >= 0) {
        const int start = from + LocalSource.size();
        const int next = html.indexOf(LocalSource, start);
        const QString piece = html.mid(start, next < 0 ? -1 : next - start);
        if (!piece.isEmpty())
            references.append(piece);
        from = next;
    }

    // The references come from the unmodified html, while the replacements accumulate in result.
    // An image used twice is copied twice, but the first pass already redirects both sources.
    QString result = html;
    for (const QString &piece : qAsConst(references)) {
        // "images" counts only in what the product wrote, not in the product folder's own path.
        const QString written = piece.startsWith(folderPrefix) ? piece.mid(folderPrefix.size()) : piece;
        if (!written.contains(QLatin1String("images")))
            continue;
        // The path ends with its attribute value's closing quote.
        const QString imagePath = piece.split(QLatin1Char('"'), Qt::SkipEmptyParts).value(0);
        if (imagePath.isEmpty())
            continue;
        result = copyImageToTemp(imagePath, result);
    }
    return result;
}

QString PrintmanagerBase::copyImageToTemp(const QString &imagePath, const QString &html)
{
    const QString name = imagePath.section(QLatin1Char('/'), -1);
    if (!Paths::isSafeSegment(name)) {
        qWarning() << "Failed to write Image!" << imagePath;
        return html;
    }
    const QString target = QStringLiteral("%1/%2").arg(Paths::tempRoot(), name);
    // Removing the old copy first keeps a failed load or write from showing an earlier image of
    // the same name.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        qWarning() << "Failed to remove old image!";

    bool written = false;
    const QImage image(imagePath);
    QSaveFile file(target);
    if (!image.isNull() && file.open(QIODevice::WriteOnly)) {
        file.setPermissions(OwnerOnly);
        // The writer gets a device, not a file name, so the format is passed explicitly from the
        // suffix: "a.png" gives "png".
        QImageWriter writer(&file, QFileInfo(target).suffix().toLatin1());
        written = writer.write(image) && file.commit();
        if (written)
            QFile::setPermissions(target, OwnerOnly);
    }
    if (!written)
        qWarning() << "Failed to write Image!" << target;

    QString result = html;
    // Swaps every occurrence of the path, whether or not the copy succeeded; the marker in front
    // of it stays.
    result.replace(imagePath, target);
    return result;
}

} // namespace Printmanager
