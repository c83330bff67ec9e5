#pragma once

#include <QNetworkConfiguration>
#include <QObject>
#include <QString>

class QNetworkConfigurationManager;

namespace Tamo::MobileComponents {

// The operating system's view of the network, as the online state reads it: whether it is online and
// what the default configuration is. The default form reads Qt's network configuration manager;
// tests put their own in its place.
class NetworkStatusSource : public QObject
{
    Q_OBJECT
public:
    explicit NetworkStatusSource(QObject *parent = nullptr);
    ~NetworkStatusSource() override;

    virtual bool isOnline() const;
    virtual QNetworkConfiguration::BearerType bearerType() const;
    virtual QString name() const;
    virtual QString identifier() const;

signals:
    void onlineStateChanged(bool isOnline);
    // A configuration was added, removed or changed.
    void configurationsChanged();

protected:
    // For subclasses that report by themselves: no manager is made.
    struct NoManager {};
    NetworkStatusSource(NoManager, QObject *parent);

private:
    QNetworkConfigurationManager *m_manager = nullptr;
};

} // namespace Tamo::MobileComponents
