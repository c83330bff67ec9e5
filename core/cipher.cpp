/*
 * Performs RSA encryption, decryption, signing and signature recovery on short blocks through
 * OpenSSL's EVP interface. A PEM text is first parsed into a key, the key is passed to an
 * operation, and the caller then releases it through freeRSAKey. The public operations choose the
 * kind of operation and the warning text; run does the shared work of setup, padding, buffer
 * sizing and error reporting. A failure at any stage of run ends in empty bytes, with OpenSSL's
 * error queue emptied into the log.
 */
#include "cipher.h"

#include <QDebug>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace ZelkoApp {

namespace {

// Takes every queued libcrypto error of this thread, so none leaks into a later operation.
QString takeOpenSslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts << QString::fromLatin1(buffer);
    }
    return texts.join(QLatin1String("; "));
}

// Lets the early returns in run release the context without a call of their own.
struct CtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

enum class Operation { Encrypt, Decrypt, Sign, VerifyRecover };

// One RSA operation with PKCS#1 v1.5 padding into a buffer as long as the modulus.
QByteArray run(Operation operation, EVP_PKEY *key, const QByteArray &data, const char *warning)
{
    const auto fail = [warning]() {
        qWarning().noquote() << warning << takeOpenSslErrors();
        return QByteArray();
    };
    // Drops errors left by earlier calls on this thread, so a warning shows just the errors of
    // this operation.
    ERR_clear_error();
    if (!key)
        return fail();
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx)
        return fail();
    int ok = 0;
    switch (operation) {
    case Operation::Encrypt: ok = EVP_PKEY_encrypt_init(ctx.get()); break;
    case Operation::Decrypt: ok = EVP_PKEY_decrypt_init(ctx.get()); break;
    case Operation::Sign: ok = EVP_PKEY_sign_init(ctx.get()); break;
    case Operation::VerifyRecover: ok = EVP_PKEY_verify_recover_init(ctx.get()); break;
    }
    // The padding can be set only after the init call has fixed the operation. It takes at least
    // 11 bytes, so a 2048-bit key accepts at most 256 - 11 = 245 bytes for encryption or signing.
    if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return fail();
    if (operation == Operation::Decrypt) {
        // A slice that does not decrypt must be reported as a failure, not replaced by random
        // bytes; libraries that know no such parameter ignore it.
        unsigned int implicitRejection = 0;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("implicit-rejection", &implicitRejection),
                               OSSL_PARAM_construct_end()};
        EVP_PKEY_CTX_set_params(ctx.get(), params);
    }

    const int modulusBytes = EVP_PKEY_get_size(key);
    if (modulusBytes <= 0)
        return fail();
    QByteArray out(modulusBytes, Qt::Uninitialized);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t outLength = size_t(out.size());
    const auto in = reinterpret_cast<const unsigned char *>(data.constData());
    const auto target = reinterpret_cast<unsigned char *>(out.data());
    const size_t inLength = size_t(data.size());
    switch (operation) {
    case Operation::Encrypt: ok = EVP_PKEY_encrypt(ctx.get(), target, &outLength, in, inLength); break;
    case Operation::Decrypt: ok = EVP_PKEY_decrypt(ctx.get(), target, &outLength, in, inLength); break;
    // No digest is set on the context, so the data is padded and signed as it stands, without
    // hashing; VerifyRecover returns those same bytes.
    case Operation::Sign: ok = EVP_PKEY_sign(ctx.get(), target, &outLength, in, inLength); break;
    case Operation::VerifyRecover:
        ok = EVP_PKEY_verify_recover(ctx.get(), target, &outLength, in, inLength);
        break;
    }
    if (ok <= 0 || outLength > size_t(out.size()))
        return fail();
    // Recovered data is shorter than the modulus: with a 2048-bit key, a 5-byte message leaves 5
    // of the 256 bytes.
    out.truncate(int(outLength));
    return out;
}

EVP_PKEY *parseKey(const QByteArray &pem, bool isPrivate)
{
    EVP_PKEY *key = nullptr;
    if (!pem.isEmpty()) {
        // The BIO reads pem's own buffer without copying it, so it must not outlive pem.
        BIO *bio = BIO_new_mem_buf(pem.constData(), pem.size());
        if (bio) {
            // No pass phrase callback: an encrypted key fails instead of prompting on the terminal.
            key = isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
                            : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    }
    // PEM can also hold other kinds of key, such as EC; these parse, but are released and reported
    // as null.
    if (key && !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    if (!key)
        qWarning().noquote() << "Cipher Could not load public key" << takeOpenSslErrors();
    return key;
}

} // namespace

Cipher::Cipher(QObject *parent)
    : QObject(parent)
{
    // Runs for each Cipher; OpenSSL carries out a requested step once per process and skips it
    // afterwards.
    initializeOpenSsl();
}

void Cipher::initializeOpenSsl()
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS
                            | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
                        nullptr);
}

void Cipher::finalizeOpenSsl() {}

EVP_PKEY *Cipher::getPublicKey(const QByteArray &pem) { return parseKey(pem, false); }
EVP_PKEY *Cipher::getPrivateKey(const QByteArray &pem) { return parseKey(pem, true); }
void Cipher::freeRSAKey(EVP_PKEY *key) { EVP_PKEY_free(key); }

QByteArray Cipher::encryptRSA(EVP_PKEY *key, const QByteArray &data)
{
    return run(Operation::Encrypt, key, data, "Error on encrypt rsa");
}

QByteArray Cipher::encryptRSAPublicKey(EVP_PKEY *key, const QByteArray &data)
{
    return run(Operation::Encrypt, key, data, "Error on encrypt rsa key");
}

// Undoes encryptRSAPrivateKey: recovers with the public key the bytes signed with the private one.
QByteArray Cipher::decryptRSAPublicKey(EVP_PKEY *key, const QByteArray &data)
{
    return run(Operation::VerifyRecover, key, data, "Error on decrypt rsa key");
}

QByteArray Cipher::encryptRSAPrivateKey(EVP_PKEY *key, const QByteArray &data)
{
    return run(Operation::Sign, key, data, "Error on encrypt rsa pkey");
}

QByteArray Cipher::decryptRSAPrivateKey(EVP_PKEY *key, const QByteArray &data)
{
    return run(Operation::Decrypt, key, data, "Error on decrypt rsa pkey");
}

} // namespace ZelkoApp
