#pragma once

// Least stand-in until printing lands.

#include <QObject>

namespace Printmanager {

class PrintmanagerBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Printmanager
