#pragma once

#include <QObject>
#include <QPointer>

namespace SimpleNet {

// Stores a hook object that the owner does not own: on a real change, and again when the stored
// object is destroyed, the owner's change signal is emitted.
template<typename Owner, typename T, typename Value>
void setLinkedObject(Owner *owner, QPointer<T> &slot, QMetaObject::Connection &link, Value *value,
                     void (Owner::*changed)())
{
    if (slot == value)
        return;
    QObject::disconnect(link);
    slot = value;
    if (value)
        link = QObject::connect(value, &QObject::destroyed, owner, [owner, changed] { (owner->*changed)(); });
    (owner->*changed)();
}

} // namespace SimpleNet
