#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// Fetches the main web server's public key for the e-mail sign-in: {"key": "<PEM text>"}.
// Carries no token: the global request handler never sees it.
class SsoPublicKeyRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    SsoPublicKeyRequest(QNetworkAccessManager *network, const QUrl &url, QObject *parent);

    QByteArray key() const { return m_key; }

signals:
    void keyChanged();

protected:
    void init() override;
    bool onFinished(const QJsonDocument &document) override;

private:
    QByteArray m_key;
};

} // namespace ZelkoApp
