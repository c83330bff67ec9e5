/*
 * Builds the network access managers that QML uses and lets them answer from disk while offline.
 * The factory gives each manager a size-limited disk cache. The manager fills in request defaults
 * in createRequest(), and when network access is off it wraps a stored body in a
 * CachedNetworkReply, which behaves like a network reply that finishes from the event loop.
 */
#include "networkaccessmanagerfactory.h"

#include <QDebug>
#include <QMetaObject>
#include <QStandardPaths>

namespace Tamo::MobileComponents {

NetworkAccessManagerFactory::NetworkAccessManagerFactory(qint64 maxCacheSize)
    : m_maxCacheSize(maxCacheSize)
{
}

NetworkAccessManagerFactory::~NetworkAccessManagerFactory() = default;

QString NetworkAccessManagerFactory::cacheDirectory()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    // An application-data folder "/data/app" gives "/data/app/cache"; value(0) tolerates an empty
    // list where an index would not.
    return QStringLiteral("%1/cache").arg(locations.value(0));
}

// The QML engine may call this from several threads, so it has to stay reentrant. It reads only
// m_maxCacheSize, and an override of createNetworkDiskCache() must keep to the same rule.
QNetworkAccessManager *NetworkAccessManagerFactory::create(QObject *parent)
{
    auto manager = new PipeliningNetworkAccessManager(parent);
    QNetworkDiskCache *cache = createNetworkDiskCache(manager);
    cache->setCacheDirectory(cacheDirectory());
    cache->setMaximumCacheSize(m_maxCacheSize);
    manager->setCache(cache);
    return manager;
}

QNetworkDiskCache *NetworkAccessManagerFactory::createNetworkDiskCache(QObject *parent)
{
    return new QNetworkDiskCache(parent);
}

PipeliningNetworkAccessManager::PipeliningNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Freshness is not examined: an expired entry still qualifies, since the alternative while offline
// is no answer.
bool PipeliningNetworkAccessManager::loadFromCacheAllowed(const QNetworkRequest &request) const
{
    QAbstractNetworkCache *cache = this->cache();
    if (!cache)
        return false;
    // A request without the attribute counts as PreferNetwork and so may still use the cache.
    const auto control = static_cast<QNetworkRequest::CacheLoadControl>(
        request.attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt());
    if (control == QNetworkRequest::AlwaysNetwork)
        return false;
    // The cache is looked up by URL alone, and a whole stored body would be the wrong answer to a
    // request for part of it.
    if (request.hasRawHeader("Range"))
        return false;
    const QNetworkCacheMetaData metaData = cache->metaData(request.url());
    return metaData.isValid() && metaData.saveToDisk();
}

QNetworkReply *PipeliningNetworkAccessManager::createRequest(Operation operation, const QNetworkRequest &request,
                                                             QIODevice *outgoingData)
{
    QNetworkRequest copy(request);
    // isValid() tells an unset attribute from one set to false, so a caller's explicit refusal is
    // kept.
    if (!copy.attribute(QNetworkRequest::HttpPipeliningAllowedAttribute).isValid())
        copy.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    if (!copy.attribute(QNetworkRequest::FollowRedirectsAttribute).isValid())
        copy.setAttribute(QNetworkRequest::FollowRedirectsAttribute, true);

    // Qt 5.15 no longer answers with a disabled reply while network access is off; the manager's
    // accessibility says the same, so the stored copy is looked up before the network is tried.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool offline = networkAccessible() == QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
    if (offline && !copy.url().isLocalFile() && loadFromCacheAllowed(copy)) {
        // The body can be null even after the metadata check; the request then takes the normal
        // path below.
        if (QIODevice *body = cache()->data(copy.url()))
            return new CachedNetworkReply(this, copy, operation, body);
    }

    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, copy, outgoingData);
    // Qt's disabled reply is a private class, so it can be recognised only by its class name. This
    // covers Qt versions that still return one.
    if (qstrcmp(reply->metaObject()->className(), "QDisabledNetworkReply") == 0 && loadFromCacheAllowed(copy)) {
        if (QIODevice *body = cache()->data(copy.url())) {
            // The replaced reply never reaches the caller, so it has to be disposed of here.
            reply->deleteLater();
            return new CachedNetworkReply(this, copy, operation, body);
        }
    }
    if (copy.url().scheme() == QLatin1String("http"))
        qWarning() << "Serving HTTP request" << copy.url();
    return reply;
}

CachedNetworkReply::CachedNetworkReply(QObject *parent, const QNetworkRequest &request,
                                       QNetworkAccessManager::Operation operation, QIODevice *device)
    : QNetworkReply(parent)
    , m_device(device)
{
    // The disk cache leaves deletion of the device to whoever asked for it, so the reply adopts
    // it. The device must not be null.
    m_device->setParent(this);
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    if (m_device->isOpen() || m_device->open(QIODevice::ReadOnly)) {
        // Unbuffered: every read goes straight to the body.
        setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Queued, so the caller can connect to finished() after receiving the reply. setFinished()
        // runs first so that isFinished() is already true in handlers, and Qt drops the call if
        // the reply is deleted before it runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                setFinished(true);
                emit finished();
            },
            Qt::QueuedConnection);
    } else {
        qWarning() << "Failed to open cache device for" << url();
        setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Failed to open cache device"));
        // Queued, so that the caller has connected first; error before finished.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(QNetworkReply::UnknownNetworkError);
                // The deprecated signal is emitted as well, for listeners that still connect to
                // it.
                QT_WARNING_PUSH
                QT_WARNING_DISABLE_DEPRECATED
                emit error(QNetworkReply::UnknownNetworkError);
                QT_WARNING_POP
                setFinished(true);
                emit finished();
            },
            Qt::QueuedConnection);
    }
}

CachedNetworkReply::~CachedNetworkReply() = default;

// The reply holds no data of its own, so position, end and size queries must go to the same device
// that readData() reads from.
qint64 CachedNetworkReply::pos() const { return m_device->pos(); }
bool CachedNetworkReply::seek(qint64 pos) { return m_device->seek(pos); }
bool CachedNetworkReply::atEnd() const { return m_device->atEnd(); }
bool CachedNetworkReply::reset() { return m_device->reset(); }
qint64 CachedNetworkReply::bytesAvailable() const { return m_device->bytesAvailable(); }
qint64 CachedNetworkReply::readData(char *data, qint64 maxSize) { return m_device->read(data, maxSize); }

// QNetworkReply requires an implementation. The queued completion is left in place, so finished()
// still arrives after this call.
void CachedNetworkReply::abort()
{
    qWarning() << "You cannot abort a cached network reply" << url();
}

} // namespace Tamo::MobileComponents
