#pragma once

#include <QString>

// The RSA key pair of the encrypted file store as PEM files: the deployment's pair, or the
// application's own pair in its data folder when the deployment names none. A pair that cannot
// serve the store (missing, unreadable, not PEM, not RSA, too small for a slice, the halves not
// belonging together) is refused: every session saved with it would be lost.
class FileStoreKeys
{
public:
    FileStoreKeys() = delete;

    // Slices of 200 bytes plus PKCS#1 v1.5 padding need a modulus of this size at least.
    static constexpr int MinimumBits = 2048;
    static constexpr int OwnPairBits = 4096;

    static QString ownPublicKeyName() { return QStringLiteral("filestore-public.pem"); }
    static QString ownPrivateKeyName() { return QStringLiteral("filestore-private.pem"); }

    // True when both files hold a usable pair; otherwise false with one line naming the fault.
    static bool check(const QString &publicKeyFile, const QString &privateKeyFile, QString *fault);

    // The own pair in folder: made once (owner-only files, written atomically) when neither file
    // exists, a lost public half derived again from the private one; never replaced otherwise.
    // Sets both paths and returns true when the pair is usable; else false with the fault.
    static bool ensureOwnPair(const QString &folder, QString *publicKeyFile, QString *privateKeyFile, QString *fault);
};
