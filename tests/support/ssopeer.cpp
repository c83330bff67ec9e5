/*
 * Plays an e-mail sign-in server on top of TestHttpServer: start() makes the key pair and installs
 * one route that hands out the public key as JSON and one that passes requests to answerSignIn().
 * That method decodes the form with parseForm(), decrypts the password, records the attempt and
 * then chooses the answer. Answers fixed by a test take precedence over the normal ones until
 * their status is 0 again.
 */
#include "ssopeer.h"

#include <QFile>
#include <QJsonDocument>

bool SsoPeer::start(const QString &folder, int bits, QString *error)
{
    m_keys = generateKeyPair(folder, QStringLiteral("sso"), bits);
    if (!m_keys.isValid()) {
        if (error)
            *error = QStringLiteral("openssl could not make the key pair");
        return false;
    }
    // The handler looks at m_keyStatus on each request, so setKeyAnswer() also takes effect while
    // the server is running.
    m_server.route(KeyPath, [this](const TestHttpServer::Request &, QTcpSocket *socket) {
        if (m_keyStatus)
            TestHttpServer::respond(socket, m_keyStatus, m_keyBody);
        else
            TestHttpServer::respond(socket, 200,
                                    QJsonDocument(QJsonObject{{QStringLiteral("key"), QString::fromUtf8(publicKeyPem())}})
                                        .toJson(QJsonDocument::Compact));
    });
    m_server.route(SignInPath, [this](const TestHttpServer::Request &request, QTcpSocket *socket) {
        answerSignIn(request, socket);
    });
    if (!m_server.listen()) {
        if (error)
            *error = QStringLiteral("the peer could not listen");
        return false;
    }
    return true;
}

// Reads the file anew on each call, so the folder given to start() must stay in place while the
// peer is in use; the private key is likewise used by its path.
QByteArray SsoPeer::publicKeyPem() const
{
    QFile file(m_keys.publicKey);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SsoPeer::setAccount(const QString &email, const QByteArray &password, const QJsonObject &claims)
{
    m_email = email;
    m_password = password;
    m_claims = claims;
}

void SsoPeer::setSignInAnswer(int status, const QByteArray &body)
{
    m_signInStatus = status;
    m_signInBody = body;
}

void SsoPeer::setKeyAnswer(int status, const QByteArray &body)
{
    m_keyStatus = status;
    m_keyBody = body;
}

// Account, key pair, routes and the listening port stay, so the peer can go on without another
// start().
void SsoPeer::reset()
{
    m_signInStatus = 0;
    m_signInBody.clear();
    m_keyStatus = 0;
    m_keyBody.clear();
    m_signIns.clear();
    m_server.clearRequests();
}

QList<QPair<QString, QString>> SsoPeer::parseForm(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &part : body.split('&')) {
        if (part.isEmpty())
            continue;
        // The split is at the first equals sign, which leaves Base64 padding in the value:
        // password=QQ== gives QQ==. A part without one becomes a name with an empty value.
        const int equals = part.indexOf('=');
        QByteArray name = equals < 0 ? part : part.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        // Plus signs must become spaces before the percent decoding: a+b%2Bc gives "a b+c". In the
        // other order the encoded plus would end as a space too.
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

void SsoPeer::answerSignIn(const TestHttpServer::Request &request, QTcpSocket *socket)
{
    SignIn signIn;
    signIn.contentType = request.headers.value("content-type");
    signIn.authorization = request.headers.value("authorization");
    signIn.fields = parseForm(request.body);
    QString encrypted;
    for (const auto &field : qAsConst(signIn.fields)) {
        if (field.first == QLatin1String("email") && signIn.email.isNull())
            signIn.email = field.second;
        else if (field.first == QLatin1String("password") && encrypted.isNull())
            encrypted = field.second;
    }
    // Aborting on errors makes the result empty for any character outside the alphabet. A client
    // that sends its Base64 pluses unencoded has them arrive as spaces, so nothing is decrypted
    // and the password stays null.
    const QByteArray cipherText = QByteArray::fromBase64(encrypted.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!cipherText.isEmpty())
        signIn.password = runOpenSsl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                                      m_keys.privateKey, QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
                                     cipherText);
    // Recorded before the answer is chosen, so signIns() also holds attempts that get a fixed
    // answer or a 401.
    m_signIns.append(signIn);

    if (m_signInStatus) {
        TestHttpServer::respond(socket, m_signInStatus, m_signInBody);
        return;
    }
    // The null check is separate because Qt treats a null and an empty QByteArray as equal;
    // without it a password that was never decrypted would match an account whose password is
    // empty.
    if (request.method != "POST" || signIn.password.isNull() || signIn.email != m_email || signIn.password != m_password) {
        TestHttpServer::respond(socket, 401, R"({"error":"invalid_credentials"})");
        return;
    }
    TestHttpServer::respond(socket, 200, QJsonDocument(m_claims).toJson(QJsonDocument::Compact));
}
