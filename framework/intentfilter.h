#pragma once

#include <QObject>

namespace Tamo::MobileComponents {

// The process-wide receiver of the system's permission answers; the desktop gives none.
class IntentFilter : public QObject
{
    Q_OBJECT
public:
    static IntentFilter *instance();

signals:
    void requestPermissionResult(int hash, bool granted);

private:
    using QObject::QObject;
};

} // namespace Tamo::MobileComponents
