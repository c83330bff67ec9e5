/*
 * Keeps a product's packages in step with service replies and saved JSON, and decides whether an
 * update is waiting. fromJson merges each list entry into a held record or appends a new one, then
 * sorts, so the first record is the base package whenever there is one; entrypoint and toJson read
 * that first record. Updates are judged by modification dates, and a version comparison serves
 * records that carry no installed date yet. checkModified, isModified and checkUpdateAvailable
 * share m_available, so the latest of them to write it decides what updateAvailable reports.
 */
#include "kivoserviceinfo.h"

#include <QDebug>
#include <QJsonArray>

#include <algorithm>

namespace ZelkoApp {

QString AdditionalInfo::label() const
{
    return QStringLiteral("%1 (%2)").arg(id, kind);
}

KivoServiceInfo::KivoServiceInfo(const QJsonObject &object)
{
    KivoServiceInfo::fromJson(object);
}

// Merges rather than replaces: held packages the list leaves out stay, and an empty object or a
// missing or empty list changes nothing.
void KivoServiceInfo::fromJson(const QJsonObject &object)
{
    if (object.isEmpty())
        return;
    const QJsonValue inner = object.value(QStringLiteral("serviceInfos"));
    // The service may come wrapped or bare; the bare form is what toJson writes, so saved records
    // read back here.
    const QJsonObject service = inner.isObject() ? inner.toObject() : object;
    const QJsonValue listValue = service.value(QStringLiteral("application_list"));
    const QJsonArray list = listValue.isArray() ? listValue.toArray() : QJsonArray();
    if (list.isEmpty())
        return;

    const QString id = readString(service, QStringLiteral("id"));
    // A package is matched by kind and aid, so a reply in another order keeps each package's
    // installed state; every held record is matched at most once per read.
    QVector<bool> matched(m_packages.size(), false);
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QJsonValue dataValue = entry.value(QStringLiteral("data"));
        const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
        const QString kind = readString(entry, QStringLiteral("kind"));
        const QString aid = readString(data, QStringLiteral("aid"));

        int position = -1;
        // Example: the list names the same kind and aid twice while one such record is held. The
        // first entry takes that record; the second finds it matched and gets a new one. On the
        // next read each finds its own.
        for (int i = 0; i < m_packages.size(); ++i) {
            if (!matched.at(i) && m_packages.at(i)->kind == kind && m_packages.at(i)->aid == aid) {
                position = i;
                break;
            }
        }
        if (position < 0) {
            m_packages.append(std::make_shared<AdditionalInfo>());
            matched.append(false);
            position = m_packages.size() - 1;
        }
        matched[position] = true;
        AdditionalInfo *package = m_packages.at(position).get();
        if (!package) {
            qWarning("Invalid CurrentInfo!");
            return;
        }

        package->id = id;
        package->aid = aid;
        package->description = readString(data, QStringLiteral("description"));
        package->entryPoint = readString(data, QStringLiteral("entrypoint"));
        package->lastChange = readDate(data, QStringLiteral("last_change"));
        package->prerequestAid = readString(data, QStringLiteral("prerequest_aid"));
        package->requiredRuntime = readString(data, QStringLiteral("required_runtime"));
        package->sizeUncompressed = readSize(data, QStringLiteral("size_uncompressed"));
        package->title = readString(data, QStringLiteral("title"));
        package->updateType = readString(data, QStringLiteral("update_type"));
        package->hash = readString(entry, QStringLiteral("hash"));
        package->kind = kind;
        package->size = readSize(entry, QStringLiteral("size"));
        package->type = readString(entry, QStringLiteral("type"));
        const QString url = readString(entry, QStringLiteral("url"));
        package->url = url.isEmpty() ? QUrl() : QUrl(url, QUrl::TolerantMode);
        package->modified = readDate(entry, QStringLiteral("modified"));

        // The installed copy is described by its modification time; older entries carry versions.
        const QString previous = entry.value(QStringLiteral("previouslyModified")).toString(dateText(package->previouslyModified));
        // previous defaults to the date already held, so a reply without the key keeps the
        // installed state. A key holding an empty string is not replaced by the default and leads
        // to the version branch.
        if (!previous.isEmpty()) {
            package->previouslyModified = parseDate(previous);
        } else {
            // Taken in order from the entry, the held disk version and the version known before
            // this read, which is why version is overwritten last. With version 1.0 held, no disk
            // version anywhere and 1.1 arriving, diskVersion becomes 1.0 and version 1.1, so
            // checkUpdateAvailable sees a difference.
            QString diskVersion = data.value(QStringLiteral("diskVersion")).toString(package->diskVersion);
            // The default above covers a missing key but not an empty string.
            if (diskVersion.isEmpty())
                diskVersion = package->diskVersion;
            if (diskVersion.isEmpty())
                diskVersion = package->version;
            package->diskVersion = diskVersion;
            package->version = readString(data, QStringLiteral("version"));
        }
    }
    sortByAid();
}

void KivoServiceInfo::toJson(QJsonObject *target) const
{
    if (!target) {
        qCritical("Can't get ServiceData Json!");
        return;
    }
    // Nothing is inserted for an empty record, so a list already in target stays; first() below
    // also relies on this.
    if (m_packages.isEmpty())
        return;
    QJsonArray list;
    for (const auto &package : m_packages) {
        const QJsonObject data{
            {QStringLiteral("aid"), package->aid},
            {QStringLiteral("description"), package->description},
            {QStringLiteral("entrypoint"), package->entryPoint},
            {QStringLiteral("last_change"), dateText(package->lastChange)},
            {QStringLiteral("prerequest_aid"), package->prerequestAid},
            {QStringLiteral("required_runtime"), package->requiredRuntime},
            {QStringLiteral("size_uncompressed"), QString::number(package->sizeUncompressed)},
            {QStringLiteral("title"), package->title},
            {QStringLiteral("update_type"), package->updateType},
            {QStringLiteral("version"), package->version},
            {QStringLiteral("diskVersion"), package->diskVersion},
        };
        // Sizes written as text keep every digit, while a JSON number is a double and exact only
        // up to 2^53. url is not written, so after a load it has to come from a reply or
        // updateUrls.
        list.append(QJsonObject{
            {QStringLiteral("data"), data},
            {QStringLiteral("hash"), package->hash},
            {QStringLiteral("kind"), package->kind},
            {QStringLiteral("modified"), dateText(package->modified)},
            {QStringLiteral("previouslyModified"), dateText(package->previouslyModified)},
            {QStringLiteral("size"), QString::number(package->size)},
            {QStringLiteral("type"), package->type},
        });
    }
    target->insert(QStringLiteral("application_list"), list);
    target->insert(QStringLiteral("id"), m_packages.first()->id);
}

void KivoServiceInfo::logKivoValues() const
{
    for (const auto &package : m_packages) {
        debugLogValues(QStringLiteral("url"), package->url);
        debugLogValues(QStringLiteral("aid"), package->aid);
        debugLogValues(QStringLiteral("prerequestAid"), package->prerequestAid);
        debugLogValues(QStringLiteral("description"), package->description);
        debugLogValues(QStringLiteral("entryPoint"), package->entryPoint);
        debugLogValues(QStringLiteral("title"), package->title);
        debugLogValues(QStringLiteral("updateType"), package->updateType);
        debugLogValues(QStringLiteral("version"), package->version);
        debugLogValues(QStringLiteral("diskVersion"), package->diskVersion);
        debugLogValues(QStringLiteral("hash"), package->hash);
        debugLogValues(QStringLiteral("type"), package->type);
        debugLogValues(QStringLiteral("kind"), package->kind);
        debugLogValues(QStringLiteral("requiredRuntime"), package->requiredRuntime);
        debugLogValues(QStringLiteral("id"), package->id);
        debugLogValues(QStringLiteral("modified"), package->modified);
        debugLogValues(QStringLiteral("previouslyModified"), package->previouslyModified);
        debugLogValues(QStringLiteral("lastChange"), package->lastChange);
        debugLogValues(QStringLiteral("size"), package->size);
        debugLogValues(QStringLiteral("sizeUncompressed"), package->sizeUncompressed);
        debugLogValues(QStringLiteral("downloading"), package->downloading);
        debugLogValues(QStringLiteral("extracting"), package->extracting);
        debugLogValues(QStringLiteral("downloadProgress"), package->downloadProgress);
    }
}

// Borrowed pointers: they stay valid while this record or a copy of it holds the packages.
QList<AdditionalInfo *> KivoServiceInfo::additionalInfo() const
{
    QList<AdditionalInfo *> list;
    list.reserve(m_packages.size());
    for (const auto &package : m_packages)
        list.append(package.get());
    return list;
}

AdditionalInfo *KivoServiceInfo::additionalInfo(int index) const
{
    // With two packages 0 and 1 are valid; anything else logs and yields null, which callers have
    // to check.
    if (index < 0 || index >= m_packages.size()) {
        qWarning().noquote() << "Trying to access invalid Additional Info at Index" << index << "for"
                             << (m_packages.isEmpty() ? QString() : m_packages.first()->label());
        return nullptr;
    }
    AdditionalInfo *package = m_packages.at(index).get();
    if (!package)
        qWarning("Additional Info is invalid!");
    return package;
}

QString KivoServiceInfo::entrypoint() const
{
    return m_packages.isEmpty() ? QString() : m_packages.first()->entryPoint;
}

void KivoServiceInfo::sortByAid()
{
    // The stable sort keeps packages that compare equal in their order, which lets fromJson pair
    // duplicates with the same records again. A base package "m" beside "b" and "Z" gives m, Z, b,
    // since the aids compare by character code.
    std::stable_sort(m_packages.begin(), m_packages.end(),
                     [](const std::shared_ptr<AdditionalInfo> &a, const std::shared_ptr<AdditionalInfo> &b) {
                         const bool aBase = a->kind == QLatin1String("base");
                         const bool bBase = b->kind == QLatin1String("base");
                         if (aBase != bBase)
                             return aBase;
                         return QString::compare(a->aid, b->aid, Qt::CaseSensitive) < 0;
                     });
}

void KivoServiceInfo::checkModified()
{
    // Cleared first because isModified changes the flag only on its version path. The loop stops
    // at the first hit, so packages after it are not looked at in this call.
    m_available = false;
    for (const auto &package : m_packages) {
        if (isModified(package.get())) {
            m_available = true;
            return;
        }
    }
}

bool KivoServiceInfo::isModified(AdditionalInfo *package)
{
    if (!package)
        return false;
    if (!package->modified.isValid()) {
        qCritical().noquote() << package->label() << "Invalid modified Date" << package->modified;
        return false;
    }
    if (package->previouslyModified.isValid())
        return package->previouslyModified < package->modified;
    // With neither an installed date nor a version the current date becomes the baseline, so an
    // update shows once modified moves past it.
    if (package->version.isEmpty()) {
        package->previouslyModified = package->modified;
        return false;
    }
    // Last described in the older, version-based form: carry the verdict over to the dates.
    checkUpdateAvailable(QString(), -1);
    package->previouslyModified = m_available ? package->modified.addDays(-1) : package->modified;
    package->version.clear();
    package->diskVersion.clear();
    // Setting the installed date one day back keeps the verdict alive: with modified on day 10, an
    // outdated package holds day 9 and passes the date test on later calls, while a current one
    // holds day 10 and does not.
    return m_available;
}

bool KivoServiceInfo::checkUpdateAvailable(const QString &version, int index)
{
    if (index == -1) {
        bool result = false;
        for (const auto &package : m_packages) {
            if (!version.isEmpty())
                package->diskVersion = version;
            // Any difference counts, with no order between versions: 1.1 on disk against 1.0 is an
            // update too. An empty disk version never counts as one.
            if (!package->diskVersion.isEmpty() && package->diskVersion != package->version) {
                result = true;
                break;
            }
        }
        m_available = result;
        return m_available;
    }
    if (index < 0 || index >= m_packages.size())
        return m_available;
    const AdditionalInfo *package = m_packages.at(index).get();
    m_available = !package->diskVersion.isEmpty() && package->diskVersion != package->version;
    return m_available;
}

void KivoServiceInfo::updateUrls(const QJsonObject &object)
{
    const QString aid = readString(object.value(QStringLiteral("data")).toObject(), QStringLiteral("aid"));
    for (const auto &package : m_packages) {
        if (package->aid == aid) {
            package->url = QUrl(readString(object, QStringLiteral("url")), QUrl::TolerantMode);
            return;
        }
    }
}

void KivoServiceInfo::setOldVersion(const QString &version)
{
    // Leaves m_available as it is; checkUpdateAvailable has to run afterwards for the flag to
    // follow.
    for (const auto &package : m_packages)
        package->diskVersion = version;
}

void KivoServiceInfo::setOldVersion(const QString &version, int index)
{
    if (index < 0 || index >= m_packages.size())
        return;
    m_packages.at(index)->diskVersion = version;
}

} // namespace ZelkoApp
