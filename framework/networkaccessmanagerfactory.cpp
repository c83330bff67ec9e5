#include "networkaccessmanagerfactory.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace Tamo::MobileComponents {

NetworkAccessManagerFactory::NetworkAccessManagerFactory(qint64 maxCacheSize)
    : m_maxCacheSize(maxCacheSize)
{
}

NetworkAccessManagerFactory::~NetworkAccessManagerFactory() = default;

QNetworkAccessManager *NetworkAccessManagerFactory::create(QObject *parent)
{
    auto manager = new QNetworkAccessManager(parent);
    QNetworkDiskCache *cache = createNetworkDiskCache(manager);
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    cache->setCacheDirectory(QStringLiteral("%1/cache").arg(locations.value(0)));
    cache->setMaximumCacheSize(m_maxCacheSize);
    manager->setCache(cache);
    return manager;
}

QNetworkDiskCache *NetworkAccessManagerFactory::createNetworkDiskCache(QObject *parent)
{
    return new QNetworkDiskCache(parent);
}

} // namespace Tamo::MobileComponents
