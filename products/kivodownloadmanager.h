#pragma once

#include "filedownload.h"
#include "jsonrequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <memory>

class QNetworkAccessManager;

namespace ZelkoApp {

class AdditionalInfo;
class KivoData;

// The archive request of one package: streamed into the cache folder, cookies off, with the
// publisher's archive header holding the current ID token where tokens may go.
class DownloadRequest : public SimpleNet::FileDownload
{
    Q_OBJECT
public:
    explicit DownloadRequest(QObject *parent = nullptr);
    DownloadRequest(QNetworkAccessManager *network, QObject *parent);
    DownloadRequest(QObject *parent, QNetworkAccessManager *network, AdditionalInfo *package,
                    const QString &destination, const QByteArray &token);

    AdditionalInfo *package() const { return m_package; }

public slots:
    bool request() override;

protected:
    void init() override;
    void onProgressChanged(qint64 received, qint64 total) override;
    void onFailed() override;
    void onAborted() override;
    void onFinished() override;

private:
    AdditionalInfo *m_package = nullptr;
    QByteArray m_token;
};

// A product's package downloader: fetches each archive, unpacks it on the product's own pool,
// records the new package status and reports failures as coded errors.
class KivoDownloadManager : public QObject
{
    Q_OBJECT
public:
    // Codes of the "KDM/U" error beyond the Part's empty address.
    enum AddressError { EmptyAddress = 1, UnacceptableAddress = 2 };

    KivoDownloadManager(KivoData *product, QNetworkAccessManager *network, const QString &userId,
                        const QString &token);
    ~KivoDownloadManager() override;

    int sourceId() const { return m_sourceId; }
    int lastZipError() const { return m_lastZipError; }
    // Whether the manager's own record has package downloading or unpacking, whatever its flags say.
    bool isBusy(const AdditionalInfo *package) const;
    bool hasWork() const { return !m_downloads.isEmpty() || !m_unpacking.isEmpty(); }

    void download(AdditionalInfo *package);
    void abort();
    // Ends the product's downloads and lets a running unpacking change nothing.
    void stopAll();
    // Lets a running unpacking stop soon; for the product's end and the application's.
    void cancelUnpacking() { m_cancel->store(true); }
    void startDecompression(AdditionalInfo *package);
    void finishDecompression(AdditionalInfo *package);
    QString getDownloadLocation(const AdditionalInfo *package) const;
    QString getExtractionLocation(const AdditionalInfo *package) const;
    void d_forceOffline();

    // Where unpacking stages its folders (same volume as the content folders).
    static QString stagingRoot();

signals:
    void progressChanged();
    void finished();
    void failed();
    void error(int source, int error, int code);

private:
    void onRequestFailed(AdditionalInfo *package, DownloadRequest *request);
    void onError(int source, int error, int code);
    void endDecompression(AdditionalInfo *package, int result, quint64 generation);
    void removeArchive(const AdditionalInfo *package);

    QPointer<KivoData> m_product;
    QHash<AdditionalInfo *, QPointer<DownloadRequest>> m_downloads;
    QPointer<QNetworkAccessManager> m_network;
    QString m_userId;
    QString m_token;
    int m_lastZipError = -1;
    int m_sourceId = 0;
    QSet<AdditionalInfo *> m_unpacking;
    // Set to stop the running unpacking; a new flag (and generation) for every stop.
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
};

} // namespace ZelkoApp

// The product service's fresh download address of one package.
class DownloadUrlRefreshRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    explicit DownloadUrlRefreshRequest(QObject *parent = nullptr);
    DownloadUrlRefreshRequest(QNetworkAccessManager *network, QObject *parent);

    QString kivoId() const { return m_kivoId; }
    void setKivoId(const QString &id) { m_kivoId = id; }
    QString kind() const { return m_kind; }
    void setKind(const QString &kind) { m_kind = kind; }

public slots:
    bool request() override;

protected:
    void init() override;
    void onFailed() override;
    void onFinished() override;

private:
    QString m_kivoId;
    QString m_kind;
};
