#pragma once

// Least stand-in until the remote update configuration lands.

#include <QJsonObject>
#include <QObject>

class QNetworkAccessManager;

namespace ZelkoApp {

class RemoteSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY updateInfoChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateInfoChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(bool infoUpdate READ infoUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(int version READ version NOTIFY updateInfoChanged)
public:
    using QObject::QObject;
    void setNetwork(QNetworkAccessManager *network) { m_network = network; }
    Q_INVOKABLE bool reload() { return false; }

    QString updateTitle() const { return m_data.value(QLatin1String("updateTitle")).toString(); }
    QString updateText() const { return m_data.value(QLatin1String("updateText")).toString(); }
    bool forceUpdate() const { return m_data.value(QLatin1String("forceUpdate")).toBool(); }
    bool infoUpdate() const { return m_data.value(QLatin1String("infoUpdate")).toBool(); }
    int version() const { return m_data.contains(QLatin1String("version")) ? m_data.value(QLatin1String("version")).toInt() : -1; }
    void setData(const QJsonObject &data)
    {
        if (m_data == data)
            return;
        m_data = data;
        emit updateInfoChanged();
    }

signals:
    void updateInfoChanged();

private:
    QNetworkAccessManager *m_network = nullptr;
    QJsonObject m_data;
};

} // namespace ZelkoApp
