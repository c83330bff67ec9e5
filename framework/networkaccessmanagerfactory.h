#pragma once

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QQmlNetworkAccessManagerFactory>

namespace Tamo::MobileComponents {

// Hands QML its network access managers: each one pipelines, follows redirects by default, keeps a
// disk cache in "<first application-data location>/cache" and answers from that cache while
// network access is off.
class NetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit NetworkAccessManagerFactory(qint64 maxCacheSize = 314572800);
    ~NetworkAccessManagerFactory() override;

    QNetworkAccessManager *create(QObject *parent) override;
    virtual QNetworkDiskCache *createNetworkDiskCache(QObject *parent);

    qint64 maxCacheSize() const { return m_maxCacheSize; }
    // The folder every manager's disk cache uses.
    static QString cacheDirectory();

protected:
    qint64 m_maxCacheSize;
};

class PipeliningNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    // Its redirect policy says what it does to the requests it is given (follow, no less safe),
    // so that a request with credentials can narrow it beforehand.
    explicit PipeliningNetworkAccessManager(QObject *parent = nullptr);

    // Whether the offline fallback may answer this request from the cache.
    bool loadFromCacheAllowed(const QNetworkRequest &request) const;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;
};

// A finished reply over a body taken from the disk cache. It carries no stored headers or
// attributes; a reader takes the data after finished().
class CachedNetworkReply : public QNetworkReply
{
    Q_OBJECT
public:
    CachedNetworkReply(QObject *parent, const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                       QIODevice *device);
    ~CachedNetworkReply() override;

    qint64 pos() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;
    void abort() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    QIODevice *m_device;
};

} // namespace Tamo::MobileComponents
