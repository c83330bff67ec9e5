#pragma once

#include "keypairs.h"
#include "testhttpserver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// A loopback stand-in for the main web server's e-mail sign-in: the public-key endpoint serves
// the public half of a pair made at start with openssl; the sign-in endpoint parses the form as
// standard form parsers do, decrypts the password with `openssl pkeyutl` and checks it against
// one test account. A test can replace either answer.
class SsoPeer
{
public:
    static constexpr const char *KeyPath = "/user/api/1.0/public/public-key";
    static constexpr const char *SignInPath = "/user/api/1.0/public/session/authenticate";

    // One sign-in request as the peer understood it.
    struct SignIn
    {
        QByteArray contentType;
        QByteArray authorization;
        QList<QPair<QString, QString>> fields; // the form's fields in their order, decoded
        QString email;
        QByteArray password; // decrypted; null when it did not decrypt
    };

    // Makes the key pair in folder (bits wide) and listens on 127.0.0.1.
    bool start(const QString &folder, int bits = 2048, QString *error = nullptr);

    TestHttpServer &server() { return m_server; }
    QUrl baseUrl() const { return m_server.url(QString()); }
    const KeyPair &keys() const { return m_keys; }
    QByteArray publicKeyPem() const;

    void setAccount(const QString &email, const QByteArray &password, const QJsonObject &claims);
    // A fixed answer for the next sign-ins (status 0: the account check again).
    void setSignInAnswer(int status, const QByteArray &body = QByteArray());
    // A fixed answer for the key endpoint (status 0: the key again).
    void setKeyAnswer(int status, const QByteArray &body = QByteArray());
    void reset();

    const QList<SignIn> &signIns() const { return m_signIns; }
    int keyRequests() const { return m_server.count(KeyPath); }

    // application/x-www-form-urlencoded as browsers and server frameworks read it.
    static QList<QPair<QString, QString>> parseForm(const QByteArray &body);

private:
    void answerSignIn(const TestHttpServer::Request &request, QTcpSocket *socket);

    TestHttpServer m_server;
    KeyPair m_keys;
    QString m_email;
    QByteArray m_password;
    QJsonObject m_claims;
    int m_signInStatus = 0;
    QByteArray m_signInBody;
    int m_keyStatus = 0;
    QByteArray m_keyBody;
    QList<SignIn> m_signIns;
};
