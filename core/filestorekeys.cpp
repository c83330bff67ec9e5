/*
 * Reads, checks and writes the RSA key pair of the file store through OpenSSL. check() reads both
 * halves with readKey() and compares them; ensureOwnPair() first creates or completes the pair on
 * disk and then puts it through the same check(). Each step runs only while the fault text is
 * still empty, so the first fault is the one reported. OpenSSL's error queue is cleared around the
 * work so that no stale entries stay behind for other users of the library on this thread.
 */
#include "filestorekeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// Lets unique_ptr release OpenSSL objects on every early return.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Reads one PEM key file; on failure returns null with the fault.
KeyPtr readKey(const QString &path, bool isPrivate, QString *fault)
{
    // Needs a non-null fault, unlike the public methods; those pass a local string and copy it out
    // at the end.
    const auto fail = [&](const QString &why) {
        *fault = QStringLiteral("key file %1 %2").arg(path, why);
        return KeyPtr();
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("does not exist"));
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(info.isFile() ? file.errorString() : QStringLiteral("not a file")));
    const QByteArray pem = file.readAll();
    if (!pem.contains("-----BEGIN "))
        return fail(QStringLiteral("is not a PEM file"));
    ERR_clear_error();
    // The BIO reads straight from pem's memory without a copy, so pem has to outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    // No pass phrase callback: an encrypted private key fails instead of prompting.
    KeyPtr key(bio ? (isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
                                : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr))
                   : nullptr);
    ERR_clear_error();
    if (!key)
        return fail(isPrivate ? QStringLiteral("holds no readable private key (unencrypted PEM)")
                              : QStringLiteral("holds no readable public key (PEM SubjectPublicKeyInfo)"));
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        return fail(QStringLiteral("holds no RSA key"));
    const int bits = EVP_PKEY_get_bits(key.get());
    // A 200-byte slice plus at least 11 bytes of PKCS#1 v1.5 padding takes 211 bytes: a 2048-bit
    // modulus offers 256, a 1024-bit one only 128.
    if (bits < FileStoreKeys::MinimumBits)
        return fail(QStringLiteral("holds an RSA key of %1 bits, too small for the file store (at least %2)")
                        .arg(bits)
                        .arg(FileStoreKeys::MinimumBits));
    return key;
}

QByteArray toPem(EVP_PKEY *key, bool isPrivate)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio)
        return {};
    // No cipher is given, so the private key is written unencrypted; readKey() supplies no pass
    // phrase and could not load it otherwise.
    const int ok = isPrivate ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key);
    if (ok != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own buffer, so the bytes are copied before the BIO is freed on
    // return.
    return length > 0 ? QByteArray(data, int(length)) : QByteArray();
}

bool writePrivately(const QString &path, const QByteArray &data, QString *fault)
{
    QSaveFile file(path);
    // Empty data means that toPem() failed; writing it would leave a key file without a key.
    if (data.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        *fault = QStringLiteral("key file %1 cannot be written (%2)").arg(path, file.errorString());
        return false;
    }
    // Access is narrowed before the first byte is written, so the key is at no time readable by
    // others. The target path appears only with commit(), so a failed write leaves no partial key
    // there.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.commit()) {
        *fault = QStringLiteral("key file %1 cannot be written (%2)").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

bool FileStoreKeys::check(const QString &publicKeyFile, const QString &privateKeyFile, QString *fault)
{
    QString why;
    // One name without the other is a fault, while two empty names skip all the steps below and
    // count as success.
    if (publicKeyFile.isEmpty() != privateKeyFile.isEmpty())
        why = QStringLiteral("\"publicKeyFile\" and \"privateKeyFile\" must be named together");
    KeyPtr publicKey, privateKey;
    if (why.isEmpty() && !publicKeyFile.isEmpty())
        publicKey = readKey(publicKeyFile, false, &why);
    if (why.isEmpty() && !privateKeyFile.isEmpty())
        privateKey = readKey(privateKeyFile, true, &why);
    // EVP_PKEY_eq() compares the public parts, which a private key holds too. It returns 1 only on
    // a match; 0 and negative results all mean that the pair is unusable.
    if (why.isEmpty() && publicKey && privateKey && EVP_PKEY_eq(publicKey.get(), privateKey.get()) != 1)
        why = QStringLiteral("key file %1 does not hold the public half of %2").arg(publicKeyFile, privateKeyFile);
    ERR_clear_error();
    if (fault)
        *fault = why;
    return why.isEmpty();
}

bool FileStoreKeys::ensureOwnPair(const QString &folder, QString *publicKeyFile, QString *privateKeyFile, QString *fault)
{
    QString why;
    const QString publicPath = QDir(folder).filePath(ownPublicKeyName());
    const QString privatePath = QDir(folder).filePath(ownPrivateKeyName());
    // exists() follows links and is false for a dangling one. Counting the link itself as present
    // keeps a new key from being made in its place.
    const bool hasPublic = QFileInfo::exists(publicPath) || QFileInfo(publicPath).isSymLink();
    const bool hasPrivate = QFileInfo::exists(privatePath) || QFileInfo(privatePath).isSymLink();
    if (!hasPrivate && !hasPublic) {
        // The private half first: a run ended between the two writes leaves a pair that the next
        // start completes.
        KeyPtr key(EVP_RSA_gen(OwnPairBits));
        if (!key)
            why = QStringLiteral("an RSA key pair cannot be made in %1").arg(folder);
        else if (writePrivately(privatePath, toPem(key.get(), true), &why))
            writePrivately(publicPath, toPem(key.get(), false), &why);
    } else if (hasPrivate && !hasPublic) {
        // An RSA private key contains its public half, so the missing file can be written from it.
        // The reverse is impossible, which is why a lone public file ends in a fault below.
        if (KeyPtr key = readKey(privatePath, true, &why))
            writePrivately(publicPath, toPem(key.get(), false), &why);
    } else if (!hasPrivate) {
        why = QStringLiteral("key file %1 does not exist beside %2").arg(privatePath, publicPath);
    }
    ERR_clear_error();
    // Reads the pair back from disk even when it was just written, so success means that the
    // stored files are usable.
    if (why.isEmpty())
        check(publicPath, privatePath, &why);
    if (fault)
        *fault = why;
    // Both output paths stay untouched on failure.
    if (!why.isEmpty())
        return false;
    if (publicKeyFile)
        *publicKeyFile = publicPath;
    if (privateKeyFile)
        *privateKeyFile = privatePath;
    return true;
}
