/*
 * Binds stored PEM keys to the RSA operations of Cipher. Each operation passes its key and a
 * Cipher method to withKey, which parses, runs and frees, so no parsed key outlives a call. A
 * setter therefore takes effect from the next operation on.
 */
#include "crypter.h"

#include "cipher.h"

namespace ZelkoApp {

namespace {

// operation is a pointer to a Cipher member function. A key that does not parse gives empty bytes,
// the same result as a failed operation.
template<typename Operation>
QByteArray withKey(const QByteArray &pem, bool isPrivate, const QByteArray &data, Operation operation)
{
    Cipher cipher;
    EVP_PKEY *key = isPrivate ? cipher.getPrivateKey(pem) : cipher.getPublicKey(pem);
    if (!key)
        return {};
    const QByteArray result = (cipher.*operation)(key, data);
    cipher.freeRSAKey(key);
    return result;
}

} // namespace

Crypter::Crypter(QObject *parent)
    : QObject(parent)
{
}

void Crypter::setPublicKey(QByteArray publicKey)
{
    if (m_publicKey != publicKey)
        m_publicKey = publicKey;
}

void Crypter::setPrivateKey(QByteArray privateKey)
{
    if (m_privateKey != privateKey)
        m_privateKey = privateKey;
}

QByteArray Crypter::encryptRSAPublicKey(const QByteArray &data)
{
    return withKey(m_publicKey, false, data, &Cipher::encryptRSAPublicKey);
}

QByteArray Crypter::decryptRSAPublicKey(const QByteArray &data)
{
    return withKey(m_publicKey, false, data, &Cipher::decryptRSAPublicKey);
}

QByteArray Crypter::encryptRSAPrivateKey(const QByteArray &data)
{
    return withKey(m_privateKey, true, data, &Cipher::encryptRSAPrivateKey);
}

QByteArray Crypter::decryptRSAPrivateKey(const QByteArray &data)
{
    return withKey(m_privateKey, true, data, &Cipher::decryptRSAPrivateKey);
}

} // namespace ZelkoApp
