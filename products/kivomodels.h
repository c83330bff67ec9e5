/*
 * Feeds product lists to Qt views in two layers: a list model turns the store's records into
 * facades, and a sorting proxy decides which of them appear and in what order. The proxy can stand
 * on the model or on another proxy, so filters can be chained. Both keep their upstream objects in
 * QPointer members, which turn null when the object is destroyed, so code using them has to allow
 * for null. The counts are computed on reading, and bindings learn of a change through the notify
 * signals.
 */
#pragma once

#include "kivo.h"
#include "kivomanager.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>

namespace ZelkoApp {

// The user's products as a list, one facade per row, following the product store. While the store
// holds no product the model shows placeholder rows, which the filter never shows.
class KivoModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(ZelkoApp::Kivo *first READ first NOTIFY kivosChanged)
    Q_PROPERTY(ZelkoApp::Kivo *last READ last NOTIFY kivosChanged)
    Q_PROPERTY(ZelkoApp::KivoManager *dataProvider READ dataProvider WRITE setDataProvider NOTIFY dataProviderChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int downloading READ downloading NOTIFY downloadingChanged)
public:
    // The numbers are stored: the user's sort preference holds one of them.
    enum KivoRoles {
        // Offsets 11, 12 and 16 are unassigned, and closing the gaps would turn a stored number
        // into another role. With Qt::UserRole at 256, TimestampRole is 266 and LastClickedRole
        // 269, not 267.
        TitelRole = Qt::UserRole,
        SubtitleRole = Qt::UserRole + 1,
        BestandteilRole = Qt::UserRole + 2,
        ProductNumberRole = Qt::UserRole + 3,
        ProductNumberAltRole = Qt::UserRole + 4,
        StatusIdRole = Qt::UserRole + 5,
        CoverUrlRole = Qt::UserRole + 6,
        ClicksRole = Qt::UserRole + 7,
        BookshelfIdRole = Qt::UserRole + 8,
        DienstIdRole = Qt::UserRole + 9,
        TimestampRole = Qt::UserRole + 10,
        LastClickedRole = Qt::UserRole + 13,
        ProductLinkRole = Qt::UserRole + 14,
        ReadyRole = Qt::UserRole + 15,
        GratisRole = Qt::UserRole + 17,
        FavoriteRole = Qt::UserRole + 18,
        PriceRole = Qt::UserRole + 19,
        KivoStatusRole = Qt::UserRole + 20,
    };
    Q_ENUM(KivoRoles)
    // The row's facade, role name "kivo".
    static constexpr int FacadeRole = Qt::UserRole + 21;
    static constexpr int PlaceholderCount = 25;

    explicit KivoModel(QObject *parent = nullptr);
    ~KivoModel() override;

    Q_INVOKABLE virtual int indexOf(const QString &id) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *kivo(const QString &id) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *at(int proxyIndex) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *at(const QModelIndex &proxyIndex) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *first() const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *last() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Asks rowCount() afresh on each read, so countChanged has to follow every insertion, removal
    // or reset for bindings to stay current.
    int count() const { return rowCount(); }
    KivoManager *dataProvider() const { return m_dataProvider; }
    void setDataProvider(KivoManager *store);
    bool loading() const { return m_loading; }
    void setLoading(bool loading);
    int progress() const { return m_progress; }
    void setProgress(int progress);
    // The length of the id list, so there is no second counter to keep in step; an id entered
    // twice would count twice. Two products downloading give 2.
    int downloading() const { return m_downloadingIds.size(); }
    QStringList downloadingIds() const { return m_downloadingIds; }

    bool add(ZelkoApp::Kivo *facade);
    bool remove(int row);
    void onKivoDownloadingChanged(ZelkoApp::Kivo *facade);

signals:
    void countChanged();
    // Notifies both first and last, so replacing an end row needs it even when the count stays the
    // same.
    void kivosChanged();
    void dataProviderChanged();
    void loadingChanged(bool newLoading);
    void progressChanged();
    void downloadingChanged();
    void validKivoCountChanged();

private:
    void refresh();
    void reset();
    void update(const QList<KivoData *> &products);
    void addPlaceholder(int count);
    ZelkoApp::Kivo *createFacade(KivoData *record);
    // Leaving facades go only after the model's signals: cards and dialogs may still hold them.
    void release(const QList<ZelkoApp::Kivo *> &facades);
    void clearDownloading();

    // Bare pointers: taking one out of the list frees nothing, so a facade that leaves has to be
    // released separately.
    QList<ZelkoApp::Kivo *> m_rows;
    QPointer<KivoManager> m_dataProvider;
    QStringList m_downloadingIds;
    // Starts true, so a model that has no store yet already reads as loading.
    bool m_loading = true;
    int m_progress = 0;
};

// Which products the grid shows and in which order, compared through their facades. Sits on a
// product list model or on another filter.
class KivoFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(DataSource dataSource READ dataSource WRITE setDataSource NOTIFY dataSourceChanged)
    Q_PROPERTY(ZelkoApp::KivoModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(ZelkoApp::KivoFilter *filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(ZelkoApp::Kivo *first READ first NOTIFY firstChanged)
    Q_PROPERTY(ZelkoApp::Kivo *last READ last NOTIFY lastChanged)
    // Our own sort role and order: the base class's sort role plays no part.
    Q_PROPERTY(int sortRole READ sortRole WRITE setSortRole NOTIFY sortRoleChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(bool showDemos READ showDemos WRITE setShowDemos NOTIFY showDemosChanged)
public:
    enum DataSource { Auto = 0, Model = 1, Filter = 2 };
    Q_ENUM(DataSource)

    explicit KivoFilter(QObject *parent = nullptr);
    // Both arguments are needed: KivoFilter(model) alone picks the constructor above and makes the
    // model the parent, not the source. A literal nullptr as first argument is ambiguous with the
    // next constructor and needs a cast.
    KivoFilter(KivoModel *model, QObject *parent);
    KivoFilter(KivoFilter *filter, QObject *parent);

    // Re-filters and re-sorts every row.
    Q_INVOKABLE void invalidateFilter();
    // Rows and facades of the source, not of this filter.
    Q_INVOKABLE virtual int indexOf(const QString &id) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *at(int proxyIndex) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *at(const QModelIndex &proxyIndex) const;
    // Inside this class the bare name Kivo means this method, so the type has to be written
    // ZelkoApp::Kivo.
    Q_INVOKABLE virtual ZelkoApp::Kivo *Kivo(const QString &id) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *first() const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *last() const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *get(int index) const;
    Q_INVOKABLE virtual ZelkoApp::Kivo *get(const QModelIndex &index) const;

    // Counts accepted rows: a source of 10 rows with 3 filtered out gives 7.
    int count() const { return rowCount(); }
    QAbstractItemModel *source() const { return m_source; }
    void setSource(QAbstractItemModel *source);
    DataSource dataSource() const { return m_dataSource; }
    void setDataSource(DataSource dataSource);
    KivoModel *model() const { return m_model; }
    void setModel(KivoModel *model);
    KivoFilter *filter() const { return m_filter; }
    void setFilter(KivoFilter *filter);
    // Hides the base class's non-virtual function of the same name, so a call through a
    // QSortFilterProxyModel pointer returns the base's role instead.
    int sortRole() const { return m_sortRole; }
    void setSortRole(int role);
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(Qt::SortOrder order);
    bool showDemos() const { return m_showDemos; }
    void setShowDemos(bool show);

    // An override has to be a strict order, false for two equal facades, as sorting algorithms
    // require.
    virtual bool lessThan(const ZelkoApp::Kivo *a, const ZelkoApp::Kivo *b) const;
    virtual bool filterAcceptsKivo(int row, const ZelkoApp::Kivo *facade) const;

signals:
    void countChanged();
    void sourceChanged();
    void dataSourceChanged();
    void modelChanged();
    void filterChanged();
    void firstChanged();
    void lastChanged();
    void sortRoleChanged();
    void sortOrderChanged();
    void showDemosChanged();
    // Shares its name with QAbstractItemModel::dataChanged(topLeft, bottomRight, roles) and hides
    // it: KivoFilter::dataChanged means this argument-free signal, and the inherited one needs its
    // class name in front.
    void dataChanged();

protected:
    // The base class keeps the verdicts, so a change to what they depend on has no effect on the
    // rows until the filter is invalidated.
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void onDataSourceChanged();
    void onSourceChanged();
    void onDataChanged();
    void onModelChanged();
    void onModelDataChanged();
    void onFilterChanged();
    void onFilterDataChanged();
    void onRowsChanged();
    bool titleLess(const ZelkoApp::Kivo *a, const ZelkoApp::Kivo *b) const;

    DataSource m_dataSource = Auto;
    QPointer<QAbstractItemModel> m_source;
    QPointer<KivoModel> m_model;
    QPointer<KivoFilter> m_filter;
    QCollator m_collator;
    // 0 is Qt::DisplayRole and lies below all KivoRoles values, which start at 256, so a new
    // filter has no product role chosen.
    int m_sortRole = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_showDemos = true;
};

} // namespace ZelkoApp
