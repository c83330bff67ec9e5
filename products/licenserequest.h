#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// The product-list request: the entries of the products the signed-in user holds. Carries the
// bearer token and gets the one 401 retry of the login.
class LicenseRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    // On network, URL = baseUrl with its path replaced by path and the query "size=1000" only.
    LicenseRequest(QObject *parent, const QUrl &baseUrl, const QString &path, QNetworkAccessManager *network);
    explicit LicenseRequest(QObject *parent);
    LicenseRequest(QNetworkAccessManager *network, QObject *parent);

    static QUrl listUrl(const QUrl &baseUrl, const QString &path);

    // With the store's transfer time-out.
    bool setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;
    using SimpleNet::JSONRequest::setupRequest;

protected:
    void init() override;
};

} // namespace ZelkoApp
