/*
 * Gives cache entries without an expiry date a distant one, both when they are stored through
 * prepare() and when their metadata is read.
 */
#include "networkdiskcache.h"

#include <QDateTime>

namespace ZelkoApp {

QDateTime NetworkDiskCache::defaultExpiration()
{
    return QDateTime::currentDateTimeUtc().addYears(15);
}

QNetworkCacheMetaData NetworkDiskCache::metaData(const QUrl &url)
{
    QNetworkCacheMetaData data = QNetworkDiskCache::metaData(url);
    // Invalid metadata means that the URL has no entry, so nothing is written back for it.
    if (data.isValid() && !data.expirationDate().isValid()) {
        data.setExpirationDate(defaultExpiration());
        // Stores the date in the entry, so it stays fixed instead of moving on with each read.
        updateMetaData(data);
    }
    return data;
}

void NetworkDiskCache::updateMetaData(const QNetworkCacheMetaData &metaData)
{
    QNetworkDiskCache::updateMetaData(metaData);
}

QIODevice *NetworkDiskCache::prepare(const QNetworkCacheMetaData &metaData)
{
    if (metaData.isValid() && !metaData.expirationDate().isValid()) {
        // The argument is const, so the date goes into a copy.
        QNetworkCacheMetaData copy(metaData);
        copy.setExpirationDate(defaultExpiration());
        return QNetworkDiskCache::prepare(copy);
    }
    return QNetworkDiskCache::prepare(metaData);
}

QNetworkDiskCache *NetworkAccessManagerFactory::createNetworkDiskCache(QObject *parent)
{
    return new NetworkDiskCache(parent);
}

} // namespace ZelkoApp
