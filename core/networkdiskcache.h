#pragma once

#include "networkaccessmanagerfactory.h"

#include <QNetworkDiskCache>

namespace ZelkoApp {

// A disk cache that keeps answers without an expiry usable for 15 years.
class NetworkDiskCache : public QNetworkDiskCache
{
    Q_OBJECT
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QNetworkCacheMetaData metaData(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;

    // The expiry given to entries that came without one.
    static QDateTime defaultExpiration();
};

// QML's network access managers, each with a NetworkDiskCache.
class NetworkAccessManagerFactory : public Tamo::MobileComponents::NetworkAccessManagerFactory
{
public:
    using Tamo::MobileComponents::NetworkAccessManagerFactory::NetworkAccessManagerFactory;

    QNetworkDiskCache *createNetworkDiskCache(QObject *parent) override;
};

} // namespace ZelkoApp
