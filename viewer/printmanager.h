#pragma once

#include <QObject>
#include <QString>

namespace Printmanager {

// Prints a product's HTML fragment through the system's default handler for HTML files: the
// fragment becomes a page that prints itself, written to "zelko_print.html" in the private
// temporary folder, with copies of the images it shows beside it.
class PrintmanagerBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The print file of every print.
    static QString printFile();

    Q_INVOKABLE void print(const QString &htmlString, const QString &kivoId);

signals:
    void printSuccess(const QString &kivoId);
    void printFailed(const QString &kivoId);

protected:
    // Copies the images that the fragment's sources inside productFolder reference and points the
    // sources at the copies.
    QString handleImageLocation(const QString &html, const QString &productFolder);
    QString copyImageToTemp(const QString &imagePath, const QString &html);
};

} // namespace Printmanager
