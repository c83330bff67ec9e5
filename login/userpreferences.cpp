/*
 * Keeps the list choices and tracks whether they still need saving. A setter that really changes a
 * value stores it, signals it and then marks the object dirty. Loading and clearing bypass the
 * setters, so they end with a clean object and announce all properties together.
 */
#include "userpreferences.h"

namespace ZelkoApp {

UserPreferences::UserPreferences(QObject *parent)
    : QObject(parent)
{
}

UserPreferences::UserPreferences(int sortRole, Qt::SortOrder sortOrder, bool showDemos, QObject *parent)
    : QObject(parent)
    , m_kivoSortRole(sortRole)
    , m_kivoSortOrder(sortOrder)
    , m_kivoShowDemos(showDemos)
{
}

void UserPreferences::setDirty(bool dirty)
{
    // Marking dirty again announces itself, so a change during a save causes one more save.
    if (m_dirty == dirty && !dirty)
        return;
    m_dirty = dirty;
    emit dirtyChanged();
}

void UserPreferences::setKivoSortRole(int role)
{
    if (m_kivoSortRole == role)
        return;
    m_kivoSortRole = role;
    emit kivoSortRoleChanged();
    // Comes last, so a slot that saves on dirtyChanged() already reads the new value.
    setDirty(true);
}

void UserPreferences::setKivoSortOrder(Qt::SortOrder order)
{
    if (m_kivoSortOrder == order)
        return;
    m_kivoSortOrder = order;
    emit kivoSortOrderChanged();
    setDirty(true);
}

void UserPreferences::setKivoShowDemos(bool show)
{
    if (m_kivoShowDemos == show)
        return;
    m_kivoShowDemos = show;
    emit kivoShowDemosChanged();
    setDirty(true);
}

void UserPreferences::fromJson(const QJsonObject &object)
{
    // Values that were just loaded need no saving. The fields are assigned directly because the
    // setters would set the flag again.
    m_dirty = false;
    m_kivoSortRole = object.value(QStringLiteral("previousSortRole")).toInt(m_kivoSortRole);
    // Only the two orders there are; any other number takes the default, ascending.
    const int order = object.value(QStringLiteral("previousSortOrder")).toInt(int(m_kivoSortOrder));
    m_kivoSortOrder = order == int(Qt::DescendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_kivoShowDemos = object.value(QStringLiteral("showDemos")).toBool(m_kivoShowDemos);
    emitAll();
}

// Adds three keys to the caller's object and keeps its others. The dirty flag stays as it is;
// resetting it is up to the caller.
QJsonObject UserPreferences::toJson(QJsonObject &object) const
{
    object.insert(QStringLiteral("previousSortRole"), m_kivoSortRole);
    object.insert(QStringLiteral("previousSortOrder"), int(m_kivoSortOrder));
    object.insert(QStringLiteral("showDemos"), m_kivoShowDemos);
    return object;
}

void UserPreferences::clear()
{
    m_dirty = false;
    m_kivoSortRole = DefaultSortRole;
    m_kivoSortOrder = Qt::AscendingOrder;
    m_kivoShowDemos = true;
    emitAll();
}

// Signals regardless of what changed. It must run after the last assignment, so that a slot never
// sees a half-loaded state.
void UserPreferences::emitAll()
{
    emit dirtyChanged();
    emit kivoSortRoleChanged();
    emit kivoSortOrderChanged();
    emit kivoShowDemosChanged();
}

} // namespace ZelkoApp
