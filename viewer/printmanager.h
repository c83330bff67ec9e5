#pragma once

// Least stand-in until printing lands: its interface, inert.

#include <QObject>
#include <QString>

namespace Printmanager {

class PrintmanagerBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void print(const QString &htmlString, const QString &kivoId)
    {
        Q_UNUSED(htmlString)
        Q_UNUSED(kivoId)
    }

signals:
    void printSuccess(const QString &kivoId);
    void printFailed(const QString &kivoId);
};

} // namespace Printmanager
