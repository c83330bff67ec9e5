#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// The per-product service request: GET of the product-list path with the product number, whose
// answer lists the product's packages.
class ServiceRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    explicit ServiceRequest(QObject *parent = nullptr);
    ServiceRequest(QNetworkAccessManager *network, QObject *parent);

    QString kivoId() const { return m_kivoId; }
    void setKivoId(const QString &id) { m_kivoId = id; }
    QString productnumber() const { return m_productnumber; }
    void setProductnumber(const QString &number) { m_productnumber = number; }

public slots:
    bool request() override;

public:
    // With the store's transfer time-out.
    bool setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest) override;
    using SimpleNet::JSONRequest::setupRequest;

protected:
    void init() override;
    void onFailed() override;
    void onFinished() override;

private:
    QString m_kivoId;
    QString m_productnumber;
};

} // namespace ZelkoApp
