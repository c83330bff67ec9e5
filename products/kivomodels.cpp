/*
 * Presents the store's product records as list rows and lets views filter and sort them. KivoModel
 * wraps each record in a Kivo facade and reuses facades by position when the store reloads;
 * without products it shows placeholder rows. KivoFilter sits on a KivoModel or on another
 * KivoFilter, so filters can be chained, and it resolves every row through m_source. A store
 * signal therefore runs through KivoModel into the filter on top of it, and that filter's own
 * dataChanged carries it to the next one.
 */
#include "kivomodels.h"

#include <QDebug>
#include <QLocale>

namespace ZelkoApp {

// ---- KivoModel ----

KivoModel::KivoModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

KivoModel::~KivoModel() = default;

int KivoModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has children. A count for a valid parent would
    // make every row look like a branch.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant KivoModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const ZelkoApp::Kivo *facade = m_rows.at(index.row());
    if (!facade)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitelRole: return facade->titel();
    case SubtitleRole: return facade->subtitle();
    case BestandteilRole: return facade->bestandteil();
    case ProductNumberRole: return facade->productNumber();
    case ProductNumberAltRole: return facade->productNumberAlternative();
    case StatusIdRole: return facade->statusId();
    case CoverUrlRole: return facade->coverUrl();
    case ClicksRole: return facade->clicks();
    case BookshelfIdRole: return facade->bookshelfId();
    case DienstIdRole: return facade->dienstId();
    case TimestampRole: return facade->timestamp();
    case LastClickedRole: return facade->lastClicked();
    case ProductLinkRole: return facade->productLink();
    case ReadyRole: return facade->ready();
    case GratisRole: return facade->gratis();
    case FavoriteRole: return facade->favorite();
    case PriceRole: return facade->price();
    case KivoStatusRole: return int(facade->status());
    // The rows are stored as non-const pointers, so the cast only undoes the const of the local
    // variable and lets receivers of the role call modifying methods.
    case FacadeRole: return QVariant::fromValue(const_cast<ZelkoApp::Kivo *>(facade));
    default: return {};
    }
}

QHash<int, QByteArray> KivoModel::roleNames() const
{
    // QML delegates bind to these strings, so renaming one breaks them without a compile error.
    // The hash replaces the default role names, which is why Qt::DisplayRole has no name here.
    static const QHash<int, QByteArray> names{
        {TitelRole, "titel"},
        {SubtitleRole, "subtitle"},
        {BestandteilRole, "bestandteil"},
        {ProductNumberRole, "productNumber"},
        {ProductNumberAltRole, "productNumberAlternative"},
        {StatusIdRole, "statusId"},
        {CoverUrlRole, "coverUrl"},
        {ClicksRole, "clicks"},
        {BookshelfIdRole, "bookshelfId"},
        {DienstIdRole, "dienstId"},
        {TimestampRole, "timestamp"},
        {LastClickedRole, "lastClicked"},
        {ProductLinkRole, "productLink"},
        {ReadyRole, "ready"},
        {GratisRole, "gratis"},
        {FavoriteRole, "favorite"},
        {PriceRole, "price"},
        {KivoStatusRole, "status"},
        {FacadeRole, "kivo"},
    };
    return names;
}

int KivoModel::indexOf(const QString &id) const
{
    // An empty id never matches, so a record without a service id cannot be found by accident.
    if (id.isEmpty())
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) && m_rows.at(i)->dienstId() == id)
            return i;
    }
    return -1;
}

ZelkoApp::Kivo *KivoModel::kivo(const QString &id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : m_rows.at(row);
}

ZelkoApp::Kivo *KivoModel::at(int proxyIndex) const
{
    return proxyIndex >= 0 && proxyIndex < m_rows.size() ? m_rows.at(proxyIndex) : nullptr;
}

ZelkoApp::Kivo *KivoModel::at(const QModelIndex &proxyIndex) const
{
    return proxyIndex.isValid() ? at(proxyIndex.row()) : nullptr;
}

ZelkoApp::Kivo *KivoModel::first() const
{
    return m_rows.isEmpty() ? nullptr : m_rows.first();
}

ZelkoApp::Kivo *KivoModel::last() const
{
    return m_rows.isEmpty() ? nullptr : m_rows.last();
}

void KivoModel::setDataProvider(KivoManager *store)
{
    if (m_dataProvider == store)
        return;
    // Without this the former store would go on resetting and refreshing the rows of the new one.
    if (m_dataProvider)
        disconnect(m_dataProvider, nullptr, this, nullptr);
    m_dataProvider = store;
    if (store) {
        // The queued calls run after the store has finished the work that emitted them. They are
        // delivered in emission order, so a reset followed by a load first clears the rows and
        // then fills them.
        connect(store, &KivoManager::aboutToReset, this, &KivoModel::reset, Qt::QueuedConnection);
        connect(store, &KivoManager::kivoDataLoaded, this, &KivoModel::refresh, Qt::QueuedConnection);
        connect(store, &KivoManager::kivoDataChanged, this, &KivoModel::kivosChanged, Qt::QueuedConnection);
        connect(store, &KivoManager::progressChanged, this, &KivoModel::setProgress);
        connect(store, &KivoManager::validKivoCountChanged, this, &KivoModel::validKivoCountChanged);
    }
    emit dataProviderChanged();
    if (!store || !store->hasKivos())
        addPlaceholder(PlaceholderCount);
    else
        update(store->kivos().values());
}

void KivoModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(loading);
}

void KivoModel::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

bool KivoModel::add(ZelkoApp::Kivo *facade)
{
    // First and last are equal because one row is added: with 3 rows present, the new one is
    // announced as row 3 before the list grows.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    m_rows.append(facade);
    endInsertRows();
    return true;
}

bool KivoModel::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return true;
}

// Keeps m_downloadingIds in step with one facade. The signal goes out only if the list really
// changes: an id already listed is not added twice, and removing an unlisted id returns 0 and
// stays silent.
void KivoModel::onKivoDownloadingChanged(ZelkoApp::Kivo *facade)
{
    if (!facade)
        return;
    const QString id = facade->dienstId();
    if (facade->downloading()) {
        if (!m_downloadingIds.contains(id)) {
            m_downloadingIds.append(id);
            emit downloadingChanged();
        }
    } else if (m_downloadingIds.removeAll(id) > 0) {
        emit downloadingChanged();
    }
}

void KivoModel::refresh()
{
    if (!m_dataProvider) {
        qWarning("No DataProvider KivoModel!");
        return;
    }
    if (!m_dataProvider->hasKivos())
        addPlaceholder(PlaceholderCount);
    else
        update(m_dataProvider->kivos().values());
}

void KivoModel::reset()
{
    // The copy keeps the pointers after m_rows is cleared, so the facades are released only once
    // the views have been told to let go of them.
    const QList<ZelkoApp::Kivo *> old = m_rows;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    clearDownloading();
    release(old);
    emit countChanged();
    emit kivosChanged();
}

// Fits the rows to the new list by position, not by id, so a facade may stand for another product
// afterwards. Only the difference in length is inserted or removed, at the end, which spares views
// a full reset.
void KivoModel::update(const QList<KivoData *> &products)
{
    const int oldCount = m_rows.size();
    const int newCount = products.size();
    if (oldCount < newCount) {
        QList<ZelkoApp::Kivo *> rows = m_rows;
        QList<ZelkoApp::Kivo *> added;
        // With 2 rows and 5 products, rows 2 to 4 are announced as new. The facades are gathered
        // in a local list meanwhile, so rowCount() stays at 2 until m_rows is replaced in one
        // step.
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        for (int i = oldCount; i < newCount; ++i) {
            ZelkoApp::Kivo *facade = createFacade(products.at(i));
            rows.append(facade);
            added.append(facade);
        }
        m_rows = rows;
        endInsertRows();
        // The rows that were there before only now change product, so no neighbouring row shows
        // another product unannounced while the insertion is reported.
        for (int i = 0; i < oldCount; ++i)
            m_rows.at(i)->setData(products.at(i));
        // createFacade connects after construction, so a download already running in the record
        // sends no change to the model and has to be collected by hand.
        for (ZelkoApp::Kivo *facade : qAsConst(added))
            onKivoDownloadingChanged(facade);
        // Without earlier rows, index(oldCount - 1) would be invalid, and there is nothing changed
        // to report. The qualified name picks the base class signal that views and proxies listen
        // to.
        if (oldCount > 0)
            emit QAbstractItemModel::dataChanged(index(0), index(oldCount - 1));
        emit countChanged();
        emit kivosChanged();
    } else if (oldCount > newCount) {
        // With 5 rows and 2 products, rows 2 to 4 leave. They are kept here because they may be
        // released only after the removal has been reported.
        const QList<ZelkoApp::Kivo *> leaving = m_rows.mid(newCount);
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        m_rows = m_rows.mid(0, newCount);
        endRemoveRows();
        for (int i = 0; i < newCount; ++i)
            m_rows.at(i)->setData(products.at(i));
        if (newCount > 0)
            emit QAbstractItemModel::dataChanged(index(0), index(newCount - 1));
        emit countChanged();
        emit kivosChanged();
        release(leaving);
    } else {
        // With equal counts only dataChanged is sent; an attached proxy model filters the changed
        // rows again on that signal.
        for (int i = 0; i < newCount; ++i)
            m_rows.at(i)->setData(products.at(i));
        if (newCount > 0)
            emit QAbstractItemModel::dataChanged(index(0), index(newCount - 1));
    }
}

// Replaces all rows rather than appending to them, so calling it twice leaves count rows, not
// twice as many.
void KivoModel::addPlaceholder(int count)
{
    const QList<ZelkoApp::Kivo *> old = m_rows;
    QList<ZelkoApp::Kivo *> rows;
    beginResetModel();
    for (int i = 0; i < count; ++i) {
        // The facade adopts the parentless record and releases it with itself.
        auto *record = new KivoData(nullptr);
        // Set before the facade is created, so the facade sees a placeholder from the start.
        record->setPlaceholder(true);
        rows.append(createFacade(record));
    }
    m_rows = rows;
    endResetModel();
    clearDownloading();
    for (ZelkoApp::Kivo *facade : qAsConst(rows))
        onKivoDownloadingChanged(facade);
    emit countChanged();
    emit kivosChanged();
    release(old);
}

// Facades for rows should be made here, because this connection is what keeps m_downloadingIds
// current. The lambda holds a plain facade pointer, which is valid since the connection ends with
// the facade.
ZelkoApp::Kivo *KivoModel::createFacade(KivoData *record)
{
    auto *facade = new ZelkoApp::Kivo(record, this);
    connect(facade, &Kivo::downloadingChanged, this, [this, facade] { onKivoDownloadingChanged(facade); });
    return facade;
}

void KivoModel::release(const QList<ZelkoApp::Kivo *> &facades)
{
    for (ZelkoApp::Kivo *facade : facades) {
        if (!facade)
            continue;
        // Disconnecting first stops a facade that is waiting for deletion from putting its id back
        // into m_downloadingIds. The deletion itself is deferred because a view or a signal
        // handler further up the call stack may still be using the facade.
        disconnect(facade, nullptr, this, nullptr);
        facade->deleteLater();
    }
}

void KivoModel::clearDownloading()
{
    if (m_downloadingIds.isEmpty())
        return;
    m_downloadingIds.clear();
    emit downloadingChanged();
}

// ---- KivoFilter ----

KivoFilter::KivoFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_collator(QLocale(QLocale::German, QLocale::Germany))
{
    connect(this, &QAbstractItemModel::dataChanged, this, &KivoFilter::onDataChanged);
    // Rows come and go with insertions, removals, resets and re-filtering.
    connect(this, &QAbstractItemModel::rowsInserted, this, &KivoFilter::onRowsChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &KivoFilter::onRowsChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &KivoFilter::onRowsChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &KivoFilter::onRowsChanged);
    // The base class keeps the source order until sort() is called with a column, so without this
    // call lessThan would not be used.
    sort(0, m_sortOrder);
}

KivoFilter::KivoFilter(KivoModel *model, QObject *parent)
    : KivoFilter(parent)
{
    setModel(model);
}

KivoFilter::KivoFilter(KivoFilter *filter, QObject *parent)
    : KivoFilter(parent)
{
    setFilter(filter);
}

// Does more than the base class function of this name: invalidate() also sorts again, not just
// filters.
void KivoFilter::invalidateFilter()
{
    invalidate();
}

// Passes the question down the chain, so the result is a row of the KivoModel at its end, before
// any filtering and sorting. It is not a row number for at().
int KivoFilter::indexOf(const QString &id) const
{
    if (id.isEmpty() || !m_source)
        return -1;
    if (m_source == m_model)
        return m_model->indexOf(id);
    if (m_source == m_filter)
        return m_filter->indexOf(id);
    return -1;
}

// Finds products that this filter hides, too. Since the method shares its name with the facade
// class, the type has to be written as ZelkoApp::Kivo inside this class.
ZelkoApp::Kivo *KivoFilter::Kivo(const QString &id) const
{
    if (id.isEmpty() || !m_source)
        return nullptr;
    if (m_source == m_model)
        return m_model->kivo(id);
    if (m_source == m_filter)
        return m_filter->Kivo(id);
    return nullptr;
}

ZelkoApp::Kivo *KivoFilter::at(int proxyIndex) const
{
    if (proxyIndex < 0 || proxyIndex >= rowCount())
        return nullptr;
    return at(index(proxyIndex, 0));
}

ZelkoApp::Kivo *KivoFilter::at(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !m_source)
        return nullptr;
    return get(mapToSource(proxyIndex));
}

ZelkoApp::Kivo *KivoFilter::first() const
{
    return at(0);
}

ZelkoApp::Kivo *KivoFilter::last() const
{
    // On an empty filter this asks for row -1, which at() answers with null.
    return at(rowCount() - 1);
}

// Takes a source row, whereas at() takes a row of this filter. If sorting puts source row 4 on
// top, at(0) maps to it and calls get(4); in a chain, m_filter->at(4) then maps once more.
ZelkoApp::Kivo *KivoFilter::get(int index) const
{
    if (index < 0 || !m_source)
        return nullptr;
    if (m_source == m_model)
        return m_model->at(index);
    if (m_source == m_filter)
        return m_filter->at(index);
    return nullptr;
}

ZelkoApp::Kivo *KivoFilter::get(const QModelIndex &index) const
{
    return index.isValid() ? get(index.row()) : nullptr;
}

void KivoFilter::setSource(QAbstractItemModel *source)
{
    // A null pointer or a model of another type fails both casts and leaves the current source in
    // place.
    if (auto *model = qobject_cast<KivoModel *>(source))
        setModel(model);
    else if (auto *filter = qobject_cast<KivoFilter *>(source))
        setFilter(filter);
}

void KivoFilter::setDataSource(DataSource dataSource)
{
    if (m_dataSource == dataSource)
        return;
    m_dataSource = dataSource;
    emit dataSourceChanged();
}

void KivoFilter::setModel(KivoModel *model)
{
    if (m_model == model)
        return;
    // This also cuts the connections the base class holds to the old model, so the source has to
    // be chosen anew, which onModelChanged does below.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &KivoModel::kivosChanged, this, &KivoFilter::onModelDataChanged);
        connect(model, &KivoModel::countChanged, this, &KivoFilter::invalidate);
        connect(model, &KivoModel::validKivoCountChanged, this, &KivoFilter::invalidateFilter);
    }
    emit modelChanged();
    onModelChanged();
}

void KivoFilter::setFilter(KivoFilter *filter)
{
    if (m_filter == filter)
        return;
    if (m_filter)
        disconnect(m_filter, nullptr, this, nullptr);
    m_filter = filter;
    if (filter)
        connect(filter, &KivoFilter::dataChanged, this, &KivoFilter::onFilterDataChanged);
    emit filterChanged();
    onFilterChanged();
}

// The role is kept in this class's own field, which lessThan switches on; invalidate() then
// applies the new comparison.
void KivoFilter::setSortRole(int role)
{
    if (m_sortRole == role)
        return;
    m_sortRole = role;
    emit sortRoleChanged();
    invalidate();
}

void KivoFilter::setSortOrder(Qt::SortOrder order)
{
    if (m_sortOrder == order)
        return;
    m_sortOrder = order;
    emit sortOrderChanged();
    // lessThan is the same for both orders; the base class swaps its arguments for a descending
    // sort.
    sort(0, order);
    // The page scrolls its grid back to the top on this.
    emit filterChanged();
}

void KivoFilter::setShowDemos(bool show)
{
    if (m_showDemos == show)
        return;
    m_showDemos = show;
    emit showDemosChanged();
    // filterAcceptsKivo reads m_showDemos, so rows already accepted or rejected have to be tested
    // again.
    invalidate();
}

// Chooses the source: a set filter wins unless Model is demanded, then a set model unless Filter
// is demanded. If Model is demanded but only a filter is set, neither condition holds and the
// source becomes null.
void KivoFilter::onDataSourceChanged()
{
    QAbstractItemModel *candidate = nullptr;
    if (m_filter && m_dataSource != Model)
        candidate = m_filter;
    else if (m_model && m_dataSource != Filter)
        candidate = m_model;
    if (candidate == m_source)
        return;
    // Has to be set before onSourceChanged, because filterAcceptsRow and lessThan look up rows
    // through m_source once the base class has its new source.
    m_source = candidate;
    emit sourceChanged();
    onSourceChanged();
}

void KivoFilter::onSourceChanged()
{
    setSourceModel(m_source);
    emit countChanged();
}

void KivoFilter::onDataChanged()
{
    // This is the signal without arguments declared by this class, not the base class one that
    // calls this slot, so it does not loop back. A filter chained on top listens to it.
    emit dataChanged();
    emit countChanged();
    emit firstChanged();
    emit lastChanged();
}

void KivoFilter::onRowsChanged()
{
    emit countChanged();
    emit firstChanged();
    emit lastChanged();
}

void KivoFilter::onModelChanged()
{
    onDataSourceChanged();
    onDataChanged();
}

void KivoFilter::onModelDataChanged()
{
    // A model may be set while a filter serves as source; its changes do not concern the visible
    // rows then.
    if (!m_model || m_source != m_model)
        return;
    // The model is still the source although Filter is now demanded, so the choice is made again
    // instead of just passing the change on.
    if (m_dataSource == Filter)
        onDataSourceChanged();
    else
        onDataChanged();
}

void KivoFilter::onFilterChanged()
{
    onDataSourceChanged();
    onDataChanged();
}

void KivoFilter::onFilterDataChanged()
{
    if (!m_filter || m_source != m_filter)
        return;
    if (m_dataSource == Model)
        onDataSourceChanged();
    else
        onDataChanged();
}

bool KivoFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return filterAcceptsKivo(sourceRow, get(sourceRow));
}

bool KivoFilter::filterAcceptsKivo(int, const ZelkoApp::Kivo *facade) const
{
    // Readiness is tested first, so a demo product that is not ready stays hidden even when demos
    // are shown.
    if (!facade || !facade->ready())
        return false;
    if (facade->isDemo())
        return m_showDemos;
    return true;
}

bool KivoFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ZelkoApp::Kivo *a = get(left);
    const ZelkoApp::Kivo *b = get(right);
    if (!a || !b)
        return false;
    return lessThan(a, b);
}

bool KivoFilter::titleLess(const ZelkoApp::Kivo *a, const ZelkoApp::Kivo *b) const
{
    // German collation places an umlaut next to its base letter, so Ä comes before B, while a
    // comparison by character code would put it after Z.
    return m_collator.compare(a->titel(), b->titel()) < 0;
}

namespace {

// A missing date sorts as the earliest.
bool earlier(const QDateTime &a, const QDateTime &b)
{
    // Tested first so that two missing dates give false in both directions. The other order would
    // call each earlier than the other, which breaks the strict ordering that sorting relies on.
    if (!b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return a < b;
}

} // namespace

bool KivoFilter::lessThan(const ZelkoApp::Kivo *a, const ZelkoApp::Kivo *b) const
{
    switch (m_sortRole) {
    case KivoModel::TitelRole:
        return titleLess(a, b);
    case KivoModel::ClicksRole:
        return a->clicks() < b->clicks();
    case KivoModel::TimestampRole:
        return earlier(a->fromDate(), b->fromDate());
    case KivoModel::LastClickedRole:
        return earlier(a->lastClicked(), b->lastClicked());
    case KivoModel::FavoriteRole:
        // Ascending order puts favourites last, sorted by title among themselves; descending order
        // puts them first. Two products that are not favourites compare as equal and keep their
        // source order.
        return (a->favorite() && b->favorite() && titleLess(a, b)) || (b->favorite() && !a->favorite());
    // Ranks products in three groups, ascending: no package and idle, no package but downloading
    // or extracting, then installed. For A installed, B downloading and C idle the order is C, B,
    // A. Titles decide within the last two groups, while idle products compare as equal.
    case KivoModel::KivoStatusRole: {
        const bool aInstalled = a->status() != ZelkoApp::Kivo::NoPackage;
        const bool bInstalled = b->status() != ZelkoApp::Kivo::NoPackage;
        if (aInstalled && bInstalled)
            return titleLess(a, b);
        // Exactly one of the two is installed here, so the left one is smaller precisely when that
        // is the right one.
        if (aInstalled != bInstalled)
            return bInstalled;
        const bool aBusy = a->downloading() || a->extracting();
        const bool bBusy = b->downloading() || b->extracting();
        if (aBusy && bBusy)
            return titleLess(a, b);
        return !aBusy && bBusy;
    }
    default:
        // For any other role all products compare as equal, so sorting leaves them in source
        // order.
        return false;
    }
}

} // namespace ZelkoApp
