#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

namespace ZelkoApp {

// Cuts the base64 form of data into slices of sliceSize bytes, RSA-encrypts each slice and
// returns the base64 texts of the ciphertexts as a JSON array; and the reverse. Any slice that
// fails makes the whole result empty: a partial array or object is never returned.
class Splitter : public QObject
{
    Q_OBJECT
public:
    static constexpr int sliceSize = 200;

    using QObject::QObject;

    static QJsonArray splitAndEncryptDataPublic(const QByteArray &data, const QByteArray &publicKey);
    static QJsonObject splitAndDecryptDataPrivate(const QJsonArray &chunks, const QByteArray &privateKey);
    static QJsonArray splitAndEncryptDataPrivate(const QByteArray &data, const QByteArray &privateKey);
    static QJsonObject splitAndDecryptDataPublic(const QJsonArray &chunks, const QByteArray &publicKey);
};

} // namespace ZelkoApp
