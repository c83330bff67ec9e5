#include "splitter.h"

#include "crypter.h"

#include <QDebug>
#include <QJsonDocument>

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

QJsonObject decryptSlices(Crypter &crypter, SliceOperation operation, const QJsonArray &chunks)
{
    QByteArray text;
    for (int i = 0; i < chunks.size(); ++i) {
        const QJsonValue chunk = chunks.at(i);
        QByteArray piece;
        if (chunk.isString())
            piece = (crypter.*operation)(QByteArray::fromBase64(chunk.toString().toUtf8()));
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
    Crypter crypter;
    crypter.setPrivateKey(privateKey);
    return decryptSlices(crypter, &Crypter::decryptRSAPrivateKey, chunks);
}

QJsonArray Splitter::splitAndEncryptDataPrivate(const QByteArray &data, const QByteArray &privateKey)
{
    Crypter crypter;
    crypter.setPrivateKey(privateKey);
    return encryptSlices(crypter, &Crypter::encryptRSAPrivateKey, data);
}

QJsonObject Splitter::splitAndDecryptDataPublic(const QJsonArray &chunks, const QByteArray &publicKey)
{
    Crypter crypter;
    crypter.setPublicKey(publicKey);
    return decryptSlices(crypter, &Crypter::decryptRSAPublicKey, chunks);
}

} // namespace ZelkoApp
