#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// The e-mail sign-in: posts the e-mail address and the encrypted password as a form and reads
// the user's claims. Carries no token: the global request handler never sees it.
class SsoLoginRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    SsoLoginRequest(QNetworkAccessManager *network, const QUrl &url, QObject *parent);

    bool autologin() const { return m_autologin; }
    void setAutologin(bool autologin) { m_autologin = autologin; }
    QByteArray email() const { return m_email; }
    void setEmail(const QByteArray &email) { m_email = email; }
    QByteArray password() const { return m_password; }
    void setPassword(const QByteArray &password) { m_password = password; }

    // Both must be set. The body is "email=...&password=..." with each value percent-encoded.
    bool login(bool autologin, const QByteArray &email, const QByteArray &password);

protected:
    void init() override;
    // 0 and 200 are answers; 401 is an error; another status is one unless autologin is set.
    bool isError(QNetworkReply::NetworkError networkError, int statusCode) const override;
    void onFailed() override;

private:
    bool m_autologin = false;
    QByteArray m_email;
    QByteArray m_password;
};

} // namespace ZelkoApp
