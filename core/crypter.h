#pragma once

#include <QByteArray>
#include <QObject>

namespace ZelkoApp {

// Holds a public and a private key as PEM text; each call parses the key it needs, runs one RSA
// operation and frees the key again.
class Crypter : public QObject
{
    Q_OBJECT
public:
    explicit Crypter(QObject *parent = nullptr);

public slots:
    void setPublicKey(QByteArray publicKey);
    void setPrivateKey(QByteArray privateKey);

    QByteArray encryptRSAPublicKey(const QByteArray &data);
    QByteArray decryptRSAPublicKey(const QByteArray &data);
    QByteArray encryptRSAPrivateKey(const QByteArray &data);
    QByteArray decryptRSAPrivateKey(const QByteArray &data);

private:
    QByteArray m_publicKey;
    QByteArray m_privateKey;
};

} // namespace ZelkoApp
