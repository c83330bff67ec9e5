#pragma once

#include "jsonrequest.h"

class QNetworkAccessManager;

namespace ZelkoApp {

// GET of the bridge service's "/session": the signed-in user's session id for the annotation
// service. Passes the global request handler, so it carries the bearer token. A finished answer
// without a non-empty "sessionId" fails with NoResponse.
class BridgeRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    explicit BridgeRequest(QObject *parent = nullptr);
    explicit BridgeRequest(QNetworkAccessManager *network, QObject *parent = nullptr);

    QString cookie() const { return m_cookie; }

protected:
    void init() override;
    bool onFinished(const QJsonDocument &document) override;
    using SimpleNet::JSONRequest::onFinished;

private:
    QString m_cookie;
};

} // namespace ZelkoApp
