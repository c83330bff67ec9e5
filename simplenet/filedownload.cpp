/*
 * Stores the body of a reply in a file, in one of two ways. With write-on-receive, each readyRead
 * moves data from the reply to m_file and onFinished() only closes it; otherwise onFinished()
 * writes the collected response at once. Write errors are recorded as a custom error plus a flag,
 * and the finish step turns them into a failure. Finish, failure and abort each pass through
 * endDownload(), which resets the per-run state before the base class goes on.
 */
#include "filedownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace SimpleNet {

namespace {
// Bytes the network layer may hold ahead of the file while streaming; keeps memory flat when the
// disk is slower than the network.
constexpr qint64 StreamReadBuffer = 4 * 1024 * 1024;
constexpr int ChunkSize = 256 * 1024;

// A reply without a status code, such as one for a local file, counts as success.
bool isSuccessStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}
} // namespace

FileDownload::FileDownload(QObject *parent)
    : Request(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
}

FileDownload::FileDownload(QNetworkAccessManager *network, QObject *parent)
    : Request(network, parent)
{
}

FileDownload::~FileDownload()
{
    destroy(m_file);
    m_file = nullptr;
}

void FileDownload::setWriteOnReceive(bool on)
{
    // The mode decides both whether readyRead is connected and how onFinished() ends, so it must
    // not change during a run.
    if (isBusy()) {
        qCritical() << "FileDownload" << name() << "can't change write behaviour while busy";
        return;
    }
    if (m_writeOnReceive == on)
        return;
    m_writeOnReceive = on;
    emit writeOnReceiveChanged(on);
}

void FileDownload::setRemoveOnError(bool on)
{
    if (m_removeOnError == on)
        return;
    m_removeOnError = on;
    emit removeOnErrorChanged(on);
}

void FileDownload::setDestination(const QString &path)
{
    if (m_destination == path)
        return;
    m_destination = path;
    emit destinationChanged(path);
    updateReady();
}

void FileDownload::updateReady()
{
    if (m_destination.isEmpty()) {
        setReady(false);
        return;
    }
    Request::updateReady();
}

// ---- file helpers ----

bool FileDownload::open(QFile *file)
{
    if (!file)
        return false;
    // An open file is left alone: opening it again for each block would truncate what was already
    // written.
    if (file->isOpen())
        return true;
    const QFileInfo info(file->fileName());
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    return file->open(QIODevice::ReadWrite | QIODevice::Truncate);
}

bool FileDownload::close(QFile *file)
{
    if (!file || !file->isOpen())
        return true;
    // Flushing first brings out write errors of buffered data while they can still be reported.
    const bool flushed = file->flush();
    file->close();
    return flushed && file->error() == QFileDevice::NoError;
}

bool FileDownload::save(const QByteArray &data)
{
    QFile file(m_destination);
    if (!open(&file))
        return false;
    const qint64 written = file.write(data);
    const bool closed = close(&file);
    // Empty data counts as not saved, although the file has been created.
    return written > 0 && written == data.size() && closed;
}

bool FileDownload::remove(QFile *file)
{
    return file ? file->remove() : false;
}

void FileDownload::destroy(QFile *file)
{
    if (!file)
        return;
    if (file->isOpen()) {
        file->flush();
        file->close();
    }
    delete file;
}

// ---- streaming ----

void FileDownload::onReplyChanged()
{
    Request::onReplyChanged();
    QNetworkReply *current = reply();
    if (m_writeOnReceive && current) {
        current->setReadBufferSize(StreamReadBuffer);
        // The unique connection keeps a repeated call for the same reply from handling each block
        // twice.
        connect(current, &QIODevice::readyRead, this, &FileDownload::onReadyRead, Qt::UniqueConnection);
    }
}

void FileDownload::onReadyRead()
{
    QNetworkReply *current = reply();
    if (!current || m_writeFailed || !m_writeOnReceive)
        return;
    // An error page is not the file: it stays in the reply and becomes the response.
    if (!isSuccessStatus(current))
        return;
    if (!m_file)
        m_file = new QFile(m_destination);
    if (!open(m_file)) {
        failWrite(CouldNotOpenFile);
        return;
    }
    if (m_chunk.size() != ChunkSize)
        m_chunk.resize(ChunkSize);
    for (;;) {
        // Reads until the reply is empty, because its buffer is limited and a full one holds up
        // the transfer. Zero or an error just returns; the end of the reply is judged elsewhere.
        const qint64 n = current->read(m_chunk.data(), m_chunk.size());
        if (n <= 0)
            return;
        if (m_file->write(m_chunk.constData(), n) != n) {
            failWrite(CouldNotWriteToFile);
            return;
        }
    }
}

void FileDownload::onReplyFinished()
{
    // Take what is still buffered in the reply before the end is decided.
    if (m_writeOnReceive && reply() && reply()->bytesAvailable() > 0)
        onReadyRead();
    Request::onReplyFinished();
}

void FileDownload::failWrite(FileDownloadError error)
{
    // The errors and the flag are set before fail(), because onFailed() keeps a request error it
    // finds and would otherwise choose one itself.
    setCustomError(error);
    setRequestError(CustomError);
    m_writeFailed = true;
    // A reply still running is ended now; a finished one ends through the finish step.
    if (reply() && !reply()->isFinished())
        fail();
}

// ---- the outcome ----

void FileDownload::onFinished()
{
    if (m_writeOnReceive) {
        if (m_writeFailed) {
            onFailed();
            return;
        }
        if (!m_file) {
            // An empty answer: the destination still becomes the (empty) file received.
            m_file = new QFile(m_destination);
            if (!open(m_file)) {
                setCustomError(CouldNotOpenFile);
                setRequestError(CustomError);
                onFailed();
                return;
            }
        }
        if (!close(m_file)) {
            setCustomError(CouldNotCloseFile);
            setRequestError(CustomError);
            onFailed();
            return;
        }
        endDownload();
        Request::onFinished();
        return;
    }

    const QByteArray &data = responseData();
    // This default stands for an empty response and for a file that could not be opened.
    FileDownloadError error = DataNotSaved;
    bool saved = false;
    if (!data.isEmpty()) {
        QFile file(m_destination);
        if (open(&file)) {
            const qint64 written = file.write(data);
            const bool closed = close(&file);
            // Of 100 bytes, 40 written gives CouldNotWriteToFile, while 0 or -1 gives
            // DataNotSaved.
            if (written != data.size())
                error = written > 0 ? CouldNotWriteToFile : DataNotSaved;
            else if (!closed)
                error = CouldNotCloseFile;
            else
                saved = true;
        }
    }
    if (!saved) {
        setCustomError(error);
        setRequestError(CustomError);
        onFailed();
        return;
    }
    endDownload();
    Request::onFinished();
}

void FileDownload::onFailed()
{
    // m_file exists only when streaming, so a failed save of a collected response removes nothing
    // here. QFile closes the file before removing it.
    if (m_removeOnError && m_file)
        remove(m_file);
    if (requestError() == NoError) {
        const int custom = customError();
        // A custom error of 7 becomes CustomError, 3 is translated by toRequestError(), and 0
        // becomes UnknownError.
        setRequestError(custom > 5 ? CustomError : custom > 0 ? toRequestError(custom) : UnknownError);
    }
    endDownload();
    Request::onFailed();
}

void FileDownload::onAborted()
{
    if (m_removeOnError && m_file)
        remove(m_file);
    endDownload();
    Request::onAborted();
}

// Clears the file and the failure flag, so the next run opens its destination afresh. Removal must
// come before this, as it needs m_file.
void FileDownload::endDownload()
{
    destroy(m_file);
    m_file = nullptr;
    m_writeFailed = false;
}

} // namespace SimpleNet
