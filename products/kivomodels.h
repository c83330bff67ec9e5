#pragma once

// Least stand-ins for the product list model and filter until they land.

#include "kivo.h"

#include <QAbstractListModel>
#include <QObject>
#include <QSortFilterProxyModel>

namespace ZelkoApp {

class KivoModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QObject *dataProvider READ dataProvider WRITE setDataProvider NOTIFY dataProviderChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int downloading READ downloading NOTIFY downloadingChanged)
public:
    enum KivoRoles { KivoRole = Qt::UserRole + 21 };
    Q_ENUM(KivoRoles)
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    QObject *dataProvider() const { return m_provider; }
    void setDataProvider(QObject *provider)
    {
        if (m_provider == provider)
            return;
        m_provider = provider;
        emit dataProviderChanged();
    }
    int progress() const { return 0; }
    int downloading() const { return 0; }
signals:
    void dataProviderChanged();
    void progressChanged();
    void downloadingChanged();

private:
    QObject *m_provider = nullptr;
};

class KivoFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int sortRole READ kivoSortRole WRITE setKivoSortRole NOTIFY kivoSortRoleChanged)
    Q_PROPERTY(int sortOrder READ kivoSortOrder WRITE setKivoSortOrder NOTIFY kivoSortOrderChanged)
    Q_PROPERTY(bool showDemos READ showDemos WRITE setShowDemos NOTIFY showDemosChanged)
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    int kivoSortRole() const { return m_sortRole; }
    void setKivoSortRole(int role) { if (m_sortRole != role) { m_sortRole = role; emit kivoSortRoleChanged(); } }
    int kivoSortOrder() const { return m_sortOrder; }
    void setKivoSortOrder(int order) { if (m_sortOrder != order) { m_sortOrder = order; emit kivoSortOrderChanged(); } }
    bool showDemos() const { return m_showDemos; }
    void setShowDemos(bool show) { if (m_showDemos != show) { m_showDemos = show; emit showDemosChanged(); } }
signals:
    void kivoSortRoleChanged();
    void kivoSortOrderChanged();
    void showDemosChanged();

private:
    int m_sortRole = 266;
    int m_sortOrder = 0;
    bool m_showDemos = true;
};

} // namespace ZelkoApp
