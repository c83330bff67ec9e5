#pragma once

// Least form until QML network access with its offline fallback lands.

#include <QNetworkDiskCache>
#include <QQmlNetworkAccessManagerFactory>

namespace Tamo::MobileComponents {

class NetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit NetworkAccessManagerFactory(qint64 maxCacheSize = 314572800);
    ~NetworkAccessManagerFactory() override;

    QNetworkAccessManager *create(QObject *parent) override;
    virtual QNetworkDiskCache *createNetworkDiskCache(QObject *parent);

    qint64 maxCacheSize() const { return m_maxCacheSize; }

private:
    qint64 m_maxCacheSize;
};

} // namespace Tamo::MobileComponents
