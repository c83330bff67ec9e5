#pragma once

#include "loginmethod.h"

#include <QByteArray>
#include <QUrl>

typedef struct evp_pkey_st EVP_PKEY;

namespace ZelkoApp {

class Cipher;
class SsoLoginRequest;
class SsoPublicKeyRequest;

// Sign-in with e-mail address and password at the main web server; the password travels
// RSA-encrypted with the public key that the server publishes (kept in "key.pubkey"). An
// alternative to the OAuth login that the application does not activate.
class SsoLogin : public LoginMethod
{
    Q_OBJECT
public:
    explicit SsoLogin(QObject *parent = nullptr);
    ~SsoLogin() override;

    static QString keyPath();
    QUrl publicKeyUrl() const;
    QUrl authenticateUrl() const;
    bool hasKey() const { return m_key != nullptr; }

    // Parses bytes as the public key; false for empty or unusable bytes.
    bool loadRSA(const QByteArray &bytes);

public slots:
    void init() override;
    // From data ("email", "password", "autologin") or the stored user.
    bool login(const QVariantMap &data = QVariantMap()) override;
    bool logout() override;
    bool loadUser() override;
    bool saveUser() override;
    bool clearUser() override;

    // Fetches the key when online, else reads "key.pubkey".
    virtual bool loadKey();
    virtual bool saveKey(const QByteArray &key);

private:
    void setKey(EVP_PKEY *key);
    void onKeyRequestDone(SsoPublicKeyRequest *request);
    void onLoginRequestDone(SsoLoginRequest *request);

    Cipher *m_cipher;
    EVP_PKEY *m_key = nullptr;
};

} // namespace ZelkoApp
