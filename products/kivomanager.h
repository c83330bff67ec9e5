#pragma once

// Least stand-in until the product store lands.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class ApplicationSettings;
class QNetworkAccessManager;
namespace Tamo::MobileComponents {
class NetworkStatus;
}

namespace ZelkoApp {

class KivoManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool showWarningIcon READ showWarningIcon NOTIFY showWarningIconChanged)
public:
    KivoManager(QObject *parent, ApplicationSettings *settings, Tamo::MobileComponents::NetworkStatus *status)
        : QObject(parent)
        , m_settings(settings)
        , m_status(status)
    {
    }
    void createNetworkManager(QNetworkAccessManager *network) { m_network = network; }
    bool busy() const { return false; }
    bool showWarningIcon() const { return false; }
    Q_INVOKABLE void getOnlineKivos() {}
    Q_INVOKABLE void refreshKivos() {}
    Q_INVOKABLE void d_getOnlineKivos() {}
    // The installed packages of a product: [1] main package, [1, 2] complete, [] otherwise.
    Q_INVOKABLE QList<int> getApplicationList(const QString &kivoId) const { return m_applications.value(kivoId); }
    // Stand-in only: what getApplicationList answers.
    void setApplicationList(const QString &kivoId, const QList<int> &list) { m_applications.insert(kivoId, list); }
signals:
    void busyChanged();
    void showWarningIconChanged();

private:
    ApplicationSettings *m_settings;
    Tamo::MobileComponents::NetworkStatus *m_status;
    QNetworkAccessManager *m_network = nullptr;
    QHash<QString, QList<int>> m_applications;
};

} // namespace ZelkoApp
