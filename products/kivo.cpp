/*
 * Gives QML a lasting object for a product whose KivoData can be exchanged or destroyed. Kivo
 * relays the signals of its KivoData and forwards getters and actions to it. AdditionalInfosModel,
 * created on first use, lists the packages of the same KivoData, each wrapped in an
 * AdditionalInfos, and replaces the wrappers when the service info changes. Wrappers only borrow
 * their package, so their pointers are cleared when they are replaced. Downloads are requested by
 * row number in that model.
 */
#include "kivo.h"

#include <QDebug>
#include <QLocale>

namespace ZelkoApp {

// ---- AdditionalInfos ----

AdditionalInfos::AdditionalInfos(QObject *parent)
    : QObject(parent)
{
}

AdditionalInfos::AdditionalInfos(AdditionalInfo *package, QObject *parent)
    : QObject(parent)
{
    if (package) {
        m_package = package;
        emit dataChanged();
    }
    emit dataChanged();
}

void AdditionalInfos::setData(AdditionalInfo *package)
{
    if (m_package != package) {
        m_package = package;
        emit dataChanged();
    }
    emit dataChanged();
}

// The getters read straight from the borrowed package. Without one they give an empty value, 0 or
// false, which is how a wrapper looks after rebuild() has taken its package away.
QUrl AdditionalInfos::url() const { return m_package ? m_package->url : QUrl(); }
QString AdditionalInfos::title() const { return m_package ? m_package->title : QString(); }
QString AdditionalInfos::aid() const { return m_package ? m_package->aid : QString(); }
QString AdditionalInfos::prerequestAid() const { return m_package ? m_package->prerequestAid : QString(); }
QString AdditionalInfos::description() const { return m_package ? m_package->description : QString(); }
QString AdditionalInfos::entryPoint() const { return m_package ? m_package->entryPoint : QString(); }
QString AdditionalInfos::updateType() const { return m_package ? m_package->updateType : QString(); }
QString AdditionalInfos::version() const { return m_package ? m_package->version : QString(); }
QString AdditionalInfos::diskVersion() const { return m_package ? m_package->diskVersion : QString(); }
QString AdditionalInfos::hash() const { return m_package ? m_package->hash : QString(); }
QString AdditionalInfos::type() const { return m_package ? m_package->type : QString(); }
QString AdditionalInfos::requiredRuntime() const { return m_package ? m_package->requiredRuntime : QString(); }
QString AdditionalInfos::kind() const { return m_package ? m_package->kind : QString(); }
QString AdditionalInfos::id() const { return m_package ? m_package->id : QString(); }
QDateTime AdditionalInfos::modified() const { return m_package ? m_package->modified : QDateTime(); }
QDateTime AdditionalInfos::lastChange() const { return m_package ? m_package->lastChange : QDateTime(); }
qlonglong AdditionalInfos::size() const { return m_package ? m_package->size : 0; }
qlonglong AdditionalInfos::sizeUncompressed() const { return m_package ? m_package->sizeUncompressed : 0; }
int AdditionalInfos::downloadProgress() const { return m_package ? m_package->downloadProgress : 0; }
bool AdditionalInfos::downloading() const { return m_package && m_package->downloading; }
bool AdditionalInfos::extracting() const { return m_package && m_package->extracting; }

// Both only emit a request; whoever is connected does the work. Kivo::download() does not pass
// through here.
void AdditionalInfos::download() { emit wantsToDownload(); }
void AdditionalInfos::abortDownload() { emit wantsToAbortDownload(); }

// ---- AdditionalInfosModel ----

AdditionalInfosModel::AdditionalInfosModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Goes through setDataProvider(), so the connections and the rows are in place when the
// constructor returns.
AdditionalInfosModel::AdditionalInfosModel(KivoData *provider, QObject *parent)
    : QAbstractListModel(parent)
{
    setDataProvider(provider);
}

int AdditionalInfosModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so any valid parent must report 0.
    return parent.isValid() ? 0 : m_infos.size();
}

QVariant AdditionalInfosModel::data(const QModelIndex &index, int role) const
{
    // at() gives null for an invalid or outdated index, which ends in an empty QVariant just like
    // a role without a case below.
    AdditionalInfos *infos = at(index);
    if (!infos)
        return {};
    switch (role) {
    case UrlRole: return infos->url();
    case AidRole: return infos->aid();
    case PrerequestAidRole: return infos->prerequestAid();
    case DescriptionRole: return infos->description();
    case TitleRole: return infos->title();
    case UpdateTypeRole: return infos->updateType();
    case VersionRole: return infos->version();
    case HashRole: return infos->hash();
    case TypeRole: return infos->type();
    case KindRole: return infos->kind();
    case RequiredRuntimeRole: return infos->requiredRuntime();
    case ModifiedRole: return infos->modified();
    case LastChangeRole: return infos->lastChange();
    case SizeRole: return infos->size();
    case SizeUncompressedRole: return infos->sizeUncompressed();
    case DownloadingRole: return infos->downloading();
    case ExtractingRole: return infos->extracting();
    // Handed out as QObject, so a delegate can bind to the wrapper's own properties and follow its
    // signals, for example for the download progress, which has no role.
    case InfosRole: return QVariant::fromValue<QObject *>(infos);
    default: return {};
    }
}

QHash<int, QByteArray> AdditionalInfosModel::roleNames() const
{
    // A new role needs an entry here and a case in data(); with only one of them QML gets no
    // value.
    return {
        {UrlRole, "url"},
        {AidRole, "aid"},
        {PrerequestAidRole, "prerequestAid"},
        {DescriptionRole, "description"},
        {TitleRole, "title"},
        {UpdateTypeRole, "updateType"},
        {VersionRole, "version"},
        {HashRole, "has"},
        {TypeRole, "type"},
        {KindRole, "kind"},
        {RequiredRuntimeRole, "requiredRuntime"},
        {ModifiedRole, "modified"},
        {LastChangeRole, "lastChange"},
        {SizeRole, "size"},
        {SizeUncompressedRole, "sizeUncompressed"},
        {DownloadingRole, "downloading"},
        {ExtractingRole, "extracting"},
        {InfosRole, "infos"},
    };
}

void AdditionalInfosModel::setDataProvider(KivoData *provider)
{
    if (m_provider == provider)
        return;
    // The old product must be cut off first. Otherwise its signals would keep rebuilding this
    // list, and its destruction would reset m_provider although it already points to the new
    // product.
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
    m_provider = provider;
    if (provider) {
        // Only a service info change replaces the wrappers. The three state signals below are just
        // passed on to the existing ones, so delegates keep their objects during a download.
        connect(provider, &KivoData::serviceInfoChanged, this, &AdditionalInfosModel::rebuild);
        connect(provider, &KivoData::progressChanged, this, [this] { forEachInfo(&AdditionalInfos::progressChanged); });
        connect(provider, &KivoData::downloadingChanged, this, [this] { forEachInfo(&AdditionalInfos::downloadingChanged); });
        connect(provider, &KivoData::extractingChanged, this, [this] { forEachInfo(&AdditionalInfos::extractingChanged); });
        // A destroyed product takes its packages with it: never read them afterwards.
        connect(provider, &QObject::destroyed, this, [this] {
            // Cleared before rebuild(), which then takes the branch without a provider and leaves
            // the list empty.
            m_provider = nullptr;
            emit dataProviderChanged();
            rebuild();
        });
    }
    emit dataProviderChanged();
    rebuild();
}

void AdditionalInfosModel::rebuild()
{
    // This copy is the only way to reach the old wrappers once m_infos is cleared and filled
    // again.
    const QList<AdditionalInfos *> old = m_infos;
    beginResetModel();
    m_infos.clear();
    if (m_provider) {
        const QList<AdditionalInfo *> packages = m_provider->additionalInfo();
        for (AdditionalInfo *package : packages)
            m_infos.append(new AdditionalInfos(package, this));
    }
    endResetModel();
    // QML may still bind to a replaced wrapper until the event loop runs: it reads as empty until
    // it goes, since its package may be gone already.
    for (AdditionalInfos *infos : old) {
        infos->m_package = nullptr;
        infos->deleteLater();
    }
    // Sent after endResetModel(), so slots that ask for the count or a row see the new list.
    emit countChanged();
    emit dataChanged();
}

void AdditionalInfosModel::forEachInfo(void (AdditionalInfos::*signal)())
{
    // Works on a copy because a slot may cause a rebuild() that replaces m_infos. The old wrappers
    // stay usable in this loop, as rebuild() removes them with deleteLater().
    const QList<AdditionalInfos *> infos = m_infos;
    for (AdditionalInfos *info : infos)
        emit(info->*signal)();
}

AdditionalInfos *AdditionalInfosModel::at(int proxyIndex) const
{
    // Covers -1 and rows past the end: with two packages, 0 and 1 give a wrapper and 2 gives null.
    return proxyIndex >= 0 && proxyIndex < m_infos.size() ? m_infos.at(proxyIndex) : nullptr;
}

AdditionalInfos *AdditionalInfosModel::at(const QModelIndex &proxyIndex) const
{
    return proxyIndex.isValid() ? at(proxyIndex.row()) : nullptr;
}

AdditionalInfos *AdditionalInfosModel::first() const
{
    return m_infos.isEmpty() ? nullptr : m_infos.first();
}

AdditionalInfos *AdditionalInfosModel::last() const
{
    return m_infos.isEmpty() ? nullptr : m_infos.last();
}

// ---- Kivo ----

Kivo::Kivo(QObject *parent)
    : QObject(parent)
{
}

Kivo::Kivo(KivoData *data, QObject *parent)
    : QObject(parent)
{
    setData(data);
}

// Switches to another product, or to none with null. A product without a parent is adopted and
// later deleted by this object; one that has another parent stays with its owner, who may destroy
// it at any time.
void Kivo::setData(KivoData *data)
{
    if (m_data == data)
        return;
    if (m_data) {
        // Has to come before the deletion: the old product's destroyed() signal would otherwise
        // call detach() later and drop the new product.
        disconnect(m_data, nullptr, this, nullptr);
        // Only an adopted product is deleted, and with deleteLater(), since this call may come
        // from one of its own signals.
        if (m_data->parent() == this)
            m_data->deleteLater();
    }
    m_data = data;
    if (data) {
        if (!data->parent())
            data->setParent(this);
        // Relaying lets QML stay connected to this object while the product behind it changes.
        connect(data, &KivoData::licenseInfoChanged, this, &Kivo::licenseInfoChanged);
        connect(data, &KivoData::productInfoChanged, this, &Kivo::productInfoChanged);
        connect(data, &KivoData::serviceInfoChanged, this, &Kivo::serviceInfoChanged);
        connect(data, &KivoData::userInfoChanged, this, &Kivo::userInfoChanged);
        connect(data, &KivoData::readyChanged, this, &Kivo::readyChanged);
        connect(data, &KivoData::downloadingChanged, this, &Kivo::downloadingChanged);
        connect(data, &KivoData::extractingChanged, this, &Kivo::extractingChanged);
        connect(data, &KivoData::recentlyDownloadedChanged, this, &Kivo::recentlyDownloadedChanged);
        connect(data, &KivoData::statusChanged, this, &Kivo::statusChanged);
        connect(data, &KivoData::removed, this, &Kivo::removed);
        connect(data, &KivoData::downloadFinished, this, &Kivo::downloadFinished);
        connect(data, &KivoData::downloadFailed, this, &Kivo::downloadFailed);
        connect(data, &QObject::destroyed, this, &Kivo::detach);
    }
    // A model that does not exist yet needs nothing: additionalInfos() creates it with the current
    // m_data.
    if (m_infos)
        m_infos->setDataProvider(data);
    dataChanged();
}

void Kivo::detach()
{
    // The product is being destroyed: drop it without touching it again.
    m_data = nullptr;
    // The model may have noticed the destruction already through its own connection; setting null
    // a second time returns at once.
    if (m_infos)
        m_infos->setDataProvider(nullptr);
    dataChanged();
}

// Announces the product's properties after a switch. m_data must be set by then, because bindings
// read the getters during these signals and readyChanged() carries the result of ready().
void Kivo::dataChanged()
{
    emit licenseInfoChanged();
    emit productInfoChanged();
    emit serviceInfoChanged();
    emit userInfoChanged();
    emit readyChanged(ready());
    emit downloadingChanged();
    emit extractingChanged();
    emit statusChanged();
}

AdditionalInfosModel *Kivo::additionalInfos()
{
    // Created on first request and owned by this object. With no product yet the model starts
    // empty and is filled through setData().
    if (!m_infos)
        m_infos = new AdditionalInfosModel(m_data, this);
    return m_infos;
}

// The getters from here on forward to the product and give false, 0, NoPackage or an empty value
// without one. The check is needed in each, since detach() can clear m_data while QML still binds
// to them.
bool Kivo::ready() const { return m_data && m_data->ready(); }
// Converted by number, so KivoStatus here must keep the same values as the status in KivoData.
Kivo::KivoStatus Kivo::status() const { return m_data ? KivoStatus(m_data->status()) : NoPackage; }
QString Kivo::statusToText() const { return m_data ? KivoData::statusToText(m_data->status()) : QString(); }
bool Kivo::placeholder() const { return m_data && m_data->placeholder(); }
bool Kivo::isDemo() const { return m_data && m_data->isDemo(); }
bool Kivo::downloading() const { return m_data && m_data->downloading(); }
bool Kivo::extracting() const { return m_data && m_data->extracting(); }
bool Kivo::recentlyDownloaded() const { return m_data && m_data->recentlyDownloaded(); }
QString Kivo::bookshelfId() const { return m_data ? m_data->bookshelfId() : QString(); }
QString Kivo::customerId() const { return m_data ? m_data->customerId() : QString(); }
QString Kivo::dienstId() const { return m_data ? m_data->dienstId() : QString(); }
QString Kivo::statusId() const { return m_data ? m_data->statusId() : QString(); }
QString Kivo::userId() const { return m_data ? m_data->userId() : QString(); }
QString Kivo::productLink() const { return m_data ? m_data->productLink() : QString(); }
QDateTime Kivo::fromDate() const { return m_data ? m_data->fromDate() : QDateTime(); }
QUrl Kivo::coverUrl() const { return m_data ? m_data->coverUrl() : QUrl(); }
QString Kivo::titel() const { return m_data ? m_data->titel() : QString(); }
QString Kivo::productNumber() const { return m_data ? m_data->productNumber() : QString(); }
QString Kivo::bestandteil() const { return m_data ? m_data->bestandteil() : QString(); }
QString Kivo::klassenstufe() const { return m_data ? m_data->klassenstufe() : QString(); }
QString Kivo::dienstArtValue() const { return m_data ? m_data->dienstArtValue() : QString(); }
QString Kivo::subtitle() const { return m_data ? m_data->subtitle() : QString(); }
QString Kivo::productNumberAlternative() const { return m_data ? m_data->productNumberAlternative() : QString(); }
QDateTime Kivo::publishTimeIst() const { return m_data ? m_data->publishTimeIst() : QDateTime(); }
QDateTime Kivo::publishTimeSoll() const { return m_data ? m_data->publishTimeSoll() : QDateTime(); }
QStringList Kivo::dienstList() const { return m_data ? m_data->dienstList() : QStringList(); }
QStringList Kivo::dienstVonList() const { return m_data ? m_data->dienstVonList() : QStringList(); }
double Kivo::price() const { return m_data ? m_data->price() : 0.0; }
bool Kivo::gratis() const { return m_data && m_data->gratis(); }
QString Kivo::description() const { return m_data ? m_data->description() : QString(); }
bool Kivo::updateAvailable() const { return m_data && m_data->updateAvailable(); }
QString Kivo::entrypoint() const { return m_data ? m_data->entrypoint() : QString(); }
QDateTime Kivo::lastClicked() const { return m_data ? m_data->lastClicked() : QDateTime(); }
QDateTime Kivo::timestamp() const { return m_data ? m_data->timestamp() : QDateTime(); }
bool Kivo::favorite() const { return m_data && m_data->favorite(); }
int Kivo::clicks() const { return m_data ? m_data->clicks() : 0; }

// Builds rich text with one entry per package and a second one for the copy on disk if something
// is installed. Kind "app" and version "1.2" give "APP-Modified:", a line break, and then 1.2 with
// the date in blue.
QString Kivo::versions() const
{
    QString text = QStringLiteral("<br>");
    if (!m_data)
        return text;
    const QLocale locale;
    // The four values are filled in by a single arg() call, so a percent sign followed by a digit
    // inside a value is not taken for a placeholder.
    const QString line = QStringLiteral("%1-%2:<br><font color='blue'>%3 %4</font><br>");
    const bool installed = m_data->status() != KivoData::NoPackage;
    const QList<AdditionalInfo *> packages = m_data->additionalInfo();
    for (const AdditionalInfo *package : packages) {
        const QString kind = package->kind.toUpper();
        text += line.arg(kind, QStringLiteral("Modified"), package->version,
                         locale.toString(package->modified, QLocale::ShortFormat));
        if (installed)
            text += line.arg(kind, QStringLiteral("PreviouslyModified"), package->diskVersion,
                             locale.toString(package->previouslyModified, QLocale::ShortFormat));
    }
    return text;
}

void Kivo::replaceTrackingJS()
{
    if (m_data)
        m_data->replaceTrackingJS();
}

void Kivo::checkUpdateAvailable()
{
    if (m_data)
        m_data->checkUpdateAvailable(QString());
}

void Kivo::clicked()
{
    if (m_data)
        m_data->increaseClicks();
}

// The number is a row of additionalInfos(), which is created here if nobody has asked for it. A
// number outside the list is logged and starts nothing.
void Kivo::download(int packageNumber)
{
    if (!m_data)
        return;
    AdditionalInfos *infos = additionalInfos()->at(packageNumber);
    if (!infos || !infos->data()) {
        qCritical("Invalid Additional Info for downloading!");
        return;
    }
    m_data->downloadPackage(infos->data());
}

void Kivo::remove()
{
    if (m_data)
        m_data->remove();
}

void Kivo::abortDownload()
{
    // Also without a package model: the remove dialog aborts a download it never listed.
    if (m_data)
        m_data->abortDownload();
}

void Kivo::toggleFavorite()
{
    // Only the product holds the flag, so the new value is derived from it and not from a copy
    // here.
    if (m_data)
        m_data->setFavorite(!m_data->favorite());
}

// Downloads again what the status says is installed: the first package for MainPackage, all of
// them for CompletePackage, nothing for NoPackage.
void Kivo::updatePackages()
{
    if (!m_data)
        return;
    switch (m_data->status()) {
    case KivoData::NoPackage:
        qWarning("Trying to Update non existent Kivo!");
        break;
    case KivoData::MainPackage:
        // Row 0 has to be the main package, so the order of the list in KivoData matters here.
        download(0);
        break;
    case KivoData::CompletePackage:
        // The count is read again in each round, and download() checks the row itself, so a list
        // that shrinks meanwhile does no harm.
        for (int i = 0; i < additionalInfos()->count(); ++i)
            download(i);
        break;
    }
}

void Kivo::logKivo()
{
    if (m_data)
        m_data->debugLogValues();
}

void Kivo::logKivoJSON() {}

void Kivo::debugPackageIncrease()
{
    if (m_data)
        m_data->debugPackageIncrease();
}

// The flipped state belongs to this object and not to the product, so setData() leaves it
// unchanged.
void Kivo::flip()
{
    m_flipped = !m_flipped;
    emit flippedChanged();
}

} // namespace ZelkoApp
