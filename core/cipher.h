#pragma once

#include <QByteArray>
#include <QObject>

typedef struct evp_pkey_st EVP_PKEY;

namespace ZelkoApp {

// RSA operations of libcrypto with PKCS#1 v1.5 padding. Keys are parsed from PEM text held in
// memory; every operation returns empty bytes on failure and logs libcrypto's error text.
class Cipher : public QObject
{
    Q_OBJECT
public:
    explicit Cipher(QObject *parent = nullptr);

    static void initializeOpenSsl();
    static void finalizeOpenSsl();

    // SubjectPublicKeyInfo PEM; null when the text holds no RSA public key.
    EVP_PKEY *getPublicKey(const QByteArray &pem);
    // RSA private key PEM (PKCS#1 or PKCS#8); null when the text holds no RSA private key.
    EVP_PKEY *getPrivateKey(const QByteArray &pem);
    void freeRSAKey(EVP_PKEY *key);

    QByteArray encryptRSA(EVP_PKEY *key, const QByteArray &data);
    QByteArray encryptRSAPublicKey(EVP_PKEY *key, const QByteArray &data);
    QByteArray decryptRSAPublicKey(EVP_PKEY *key, const QByteArray &data);
    QByteArray encryptRSAPrivateKey(EVP_PKEY *key, const QByteArray &data);
    QByteArray decryptRSAPrivateKey(EVP_PKEY *key, const QByteArray &data);
};

} // namespace ZelkoApp
