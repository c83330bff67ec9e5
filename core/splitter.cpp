#include "splitter.h"

#include "crypter.h"

#include <QDebug>
#include <QJsonDocument>
#include <QThread>
#include <QVector>
#include <QtConcurrent/QtConcurrentMap>

#include <openssl/crypto.h>

#include <functional>

namespace ZelkoApp {

namespace {

using SliceOperation = QByteArray (Crypter::*)(const QByteArray &);

QJsonArray encryptSlices(Crypter &crypter, SliceOperation operation, const QByteArray &data)
{
    QJsonArray chunks;
    const QByteArray text = data.toBase64();
    for (int offset = 0; offset < text.size(); offset += Splitter::sliceSize) {
        const QByteArray encrypted = (crypter.*operation)(text.mid(offset, Splitter::sliceSize));
        if (encrypted.isEmpty()) {
            qWarning() << "Splitter: slice" << offset / Splitter::sliceSize << "did not encrypt";
            return {};
        }
        chunks.append(QString::fromLatin1(encrypted.toBase64()));
    }
    return chunks;
}

// Slices decrypt on the global thread pool side by side (a private-key operation costs milliseconds
// each); every slice has its own key object. The result keeps the slices' order.
QJsonObject decryptSlices(const QByteArray &key, bool isPrivate, SliceOperation operation, const QJsonArray &chunks)
{
    QVector<QJsonValue> values;
    values.reserve(chunks.size());
    for (const QJsonValue &chunk : chunks)
        values.append(chunk);
    const QThread *caller = QThread::currentThread();
    const std::function<QByteArray(const QJsonValue &)> decrypt =
        [key, isPrivate, operation, caller](const QJsonValue &chunk) {
            QByteArray piece;
            if (chunk.isString()) {
                Crypter crypter;
                if (isPrivate)
                    crypter.setPrivateKey(key);
                else
                    crypter.setPublicKey(key);
                piece = (crypter.*operation)(QByteArray::fromBase64(chunk.toString().toUtf8()));
            }
            // As for the file store's own pool task: a helping pool thread drops its OpenSSL state
            // before its part is handed back, so none is left for OpenSSL's exit handler.
            if (QThread::currentThread() != caller)
                OPENSSL_thread_stop();
            return piece;
        };
    const QVector<QByteArray> pieces = QtConcurrent::blockingMapped<QVector<QByteArray>>(values, decrypt);
    QByteArray text;
    for (int i = 0; i < pieces.size(); ++i) {
        QByteArray piece = pieces.at(i);
        // A slice is 1 to 200 bytes of base64; nothing back means it did not decrypt.
        const int end = piece.indexOf('\0');
        if (end >= 0)
            piece.truncate(end);
        if (piece.isEmpty()) {
            qWarning() << "Splitter: slice" << i << "did not decrypt";
            return {};
        }
        text += piece;
    }
    return QJsonDocument::fromJson(QByteArray::fromBase64(text)).object();
}

} // namespace

QJsonArray Splitter::splitAndEncryptDataPublic(const QByteArray &data, const QByteArray &publicKey)
{
    Crypter crypter;
    crypter.setPublicKey(publicKey);
    return encryptSlices(crypter, &Crypter::encryptRSAPublicKey, data);
}

QJsonObject Splitter::splitAndDecryptDataPrivate(const QJsonArray &chunks, const QByteArray &privateKey)
{
    return decryptSlices(privateKey, true, &Crypter::decryptRSAPrivateKey, chunks);
}

QJsonArray Splitter::splitAndEncryptDataPrivate(const QByteArray &data, const QByteArray &privateKey)
{
    Crypter crypter;
    crypter.setPrivateKey(privateKey);
    return encryptSlices(crypter, &Crypter::encryptRSAPrivateKey, data);
}

QJsonObject Splitter::splitAndDecryptDataPublic(const QJsonArray &chunks, const QByteArray &publicKey)
{
    return decryptSlices(publicKey, false, &Crypter::decryptRSAPublicKey, chunks);
}

} // namespace ZelkoApp
