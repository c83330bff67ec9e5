#pragma once

#include "jsonrequest.h"

namespace ZelkoApp {

// The request for the update configuration file of the running platform.
class RemoteSettingsRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    enum Platform { NoPlatform = 0, MacOS = 5 };
    Q_ENUM(Platform)

    explicit RemoteSettingsRequest(QObject *parent = nullptr);
    RemoteSettingsRequest(QNetworkAccessManager *network, QObject *parent);

    int platform() const { return m_platform; }
    // Stores the number only; the address is computed by init().
    void setPlatform(int platform) { m_platform = platform; }
    // The configuration file of the platform; empty for platforms without one.
    QString platformUrl() const;

public slots:
    bool request() override;

protected:
    void init() override;

private:
    int m_platform = NoPlatform;
};

} // namespace ZelkoApp
