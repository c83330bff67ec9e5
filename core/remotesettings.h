#pragma once

// Least stand-in until the remote update configuration lands.

#include <QObject>
#include <QVariantMap>

class QNetworkAccessManager;

namespace ZelkoApp {

class RemoteSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap updateInfo READ updateInfo NOTIFY updateInfoChanged)
public:
    using QObject::QObject;
    void setNetwork(QNetworkAccessManager *network) { m_network = network; }
    QVariantMap updateInfo() const { return {}; }
    Q_INVOKABLE void reload() {}
signals:
    void updateInfoChanged();

private:
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace ZelkoApp
