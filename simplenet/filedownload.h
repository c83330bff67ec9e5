#pragma once

#include "request.h"

class QFile;

namespace SimpleNet {

// A request whose answer goes to a file: at the end (buffered) or chunk by chunk as it arrives
// (writeOnReceive).
class FileDownload : public Request
{
    Q_OBJECT
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
public:
    // Values of customError.
    enum FileDownloadError {
        DataNotSaved = 6,
        CouldNotOpenFile = 7,
        CouldNotWriteToFile = 8,
        CouldNotCloseFile = 9,
        CustomFileDownloadError = 10
    };
    Q_ENUM(FileDownloadError)

    explicit FileDownload(QObject *parent = nullptr);
    explicit FileDownload(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~FileDownload() override;

    bool writeOnReceive() const { return m_writeOnReceive; }
    void setWriteOnReceive(bool on);
    bool removeOnError() const { return m_removeOnError; }
    void setRemoveOnError(bool on);
    QString destination() const { return m_destination; }
    void setDestination(const QString &path);

    // Creates missing folders and opens for writing with truncation; true when already open.
    bool open(QFile *file);
    // Flushes and closes; false when the data could not be written out.
    bool close(QFile *file);
    // Writes data to the destination; true only when every byte reached the file.
    bool save(const QByteArray &data);
    bool remove(QFile *file);
    void destroy(QFile *file);

signals:
    void destinationChanged(const QString &destination);
    void writeOnReceiveChanged(bool writeOnReceive);
    void removeOnErrorChanged(bool removeOnError);

protected:
    void updateReady() override;
    void onReplyChanged() override;
    void onReplyFinished() override;
    void onFailed() override;
    void onAborted() override;
    void onFinished() override;
    virtual void onReadyRead();

private:
    void failWrite(FileDownloadError error);
    void endDownload();

    bool m_writeOnReceive = false;
    bool m_removeOnError = false;
    QString m_destination;
    QFile *m_file = nullptr;
    bool m_writeFailed = false;
    QByteArray m_chunk;
};

} // namespace SimpleNet
