/*
 * Offers the choices to QML as properties, together with a dirty flag that asks for a save. Edits
 * through the setters raise the flag; fromJson() and clear() lower it. Whoever saves calls
 * toJson() and then resets the flag with setDirty(false).
 */
#pragma once

#include <QJsonObject>
#include <QObject>

namespace ZelkoApp {

// The user's product-list choices, saved with the session.
class UserPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(int kivoSortRole READ kivoSortRole WRITE setKivoSortRole NOTIFY kivoSortRoleChanged)
    Q_PROPERTY(Qt::SortOrder kivoSortOrder READ kivoSortOrder WRITE setKivoSortOrder NOTIFY kivoSortOrderChanged)
    Q_PROPERTY(bool kivoShowDemos READ kivoShowDemos WRITE setKivoShowDemos NOTIFY kivoShowDemosChanged)

public:
    // The product list model's TimestampRole.
    static constexpr int DefaultSortRole = 266;

    explicit UserPreferences(QObject *parent = nullptr);
    // Starts with the given values and a clean dirty flag, since no setter is involved.
    UserPreferences(int sortRole, Qt::SortOrder sortOrder, bool showDemos, QObject *parent = nullptr);

    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty);
    int kivoSortRole() const { return m_kivoSortRole; }
    void setKivoSortRole(int role);
    Qt::SortOrder kivoSortOrder() const { return m_kivoSortOrder; }
    void setKivoSortOrder(Qt::SortOrder order);
    bool kivoShowDemos() const { return m_kivoShowDemos; }
    void setKivoShowDemos(bool show);

    // Keys that are missing or of the wrong type leave the current values in place, so a partial
    // object is accepted.
    void fromJson(const QJsonObject &object);
    QJsonObject toJson(QJsonObject &object) const;
    void clear();

signals:
    void dirtyChanged();
    void kivoSortRoleChanged();
    void kivoSortOrderChanged();
    void kivoShowDemosChanged();

private:
    void emitAll();

    bool m_dirty = false;
    int m_kivoSortRole = DefaultSortRole;
    Qt::SortOrder m_kivoSortOrder = Qt::AscendingOrder;
    bool m_kivoShowDemos = true;
};

} // namespace ZelkoApp
