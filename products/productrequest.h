#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// The catalogue request: one POST with all product numbers, answered with their catalogue items.
// The catalogue is public: the request opts out of the global handler, so it carries no bearer
// token and is not retried on 401.
class ProductRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    explicit ProductRequest(QObject *parent = nullptr);
    ProductRequest(QNetworkAccessManager *network, QObject *parent);

    int pageSize() const { return m_pageSize; }
    int pageNumber() const { return m_pageNumber; }

    // Sends exactly one "size" and one "page" item, in this order, whatever the URL holds; the
    // stored URL stays as it is. With the store's transfer time-out.
    bool setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;
    using SimpleNet::JSONRequest::setupRequest;

protected:
    void init() override;

private:
    const int m_pageSize = 1000;
    const int m_pageNumber = 1;
};

} // namespace ZelkoApp
