#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QNetworkAccessManager>

namespace ZelkoApp {

class RemoteSettingsRequest;

// The remote update configuration: a small JSON file on the publisher's update server that says
// whether a newer build exists and whether updating is required. Fetched by reload(); the values
// live in memory only.
class RemoteSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QJsonObject data READ data NOTIFY dataChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY updateInfoChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY updateInfoChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(bool forceUpdateDebug READ forceUpdateDebug NOTIFY updateInfoChanged)
    Q_PROPERTY(bool infoUpdate READ infoUpdate NOTIFY updateInfoChanged)
    Q_PROPERTY(bool infoUpdateDebug READ infoUpdateDebug NOTIFY updateInfoChanged)
    Q_PROPERTY(int version READ version NOTIFY updateInfoChanged)
    Q_PROPERTY(bool autoreload READ autoreload WRITE setAutoreload NOTIFY autoreloadChanged)
    Q_PROPERTY(QNetworkAccessManager *network READ network WRITE setNetwork NOTIFY networkChanged)

public:
    explicit RemoteSettings(QObject *parent = nullptr);

    // Starts a fetch; false while one runs, without a network access manager or when the request
    // cannot be sent.
    Q_INVOKABLE bool reload();

    // The update popup rule: true when the popup is due for the running build. Never in debug
    // builds; otherwise when an update is announced or required and buildNumber is below version.
    Q_INVOKABLE bool updatePopupDue(int buildNumber, bool debugEnabled) const;

    bool busy() const { return m_busy; }
    QJsonObject data() const { return m_data; }
    QString updateTitle() const { return m_updateTitle; }
    QString updateText() const { return m_updateText; }
    bool forceUpdate() const { return m_forceUpdate; }
    bool forceUpdateDebug() const { return m_forceUpdateDebug; }
    bool infoUpdate() const { return m_infoUpdate; }
    bool infoUpdateDebug() const { return m_infoUpdateDebug; }
    int version() const { return m_version; }
    bool autoreload() const { return m_autoreload; }
    QNetworkAccessManager *network() const { return m_network; }

    void setNetwork(QNetworkAccessManager *network);
    void setAutoreload(bool autoreload);
    void setBusy(bool busy);
    void setData(const QJsonObject &data);

signals:
    void busyChanged();
    void dataChanged();
    void updateInfoChanged();
    void autoreloadChanged();
    void networkChanged();
    void finished();
    void failed(int statusCode, QString errorMessage);

private:
    void onRequestDone();
    void readValues();

    bool m_busy = false;
    QJsonObject m_data;
    QString m_updateTitle;
    QString m_updateText;
    bool m_forceUpdate = false;
    bool m_forceUpdateDebug = false;
    bool m_infoUpdate = false;
    bool m_infoUpdateDebug = false;
    int m_version = -1;
    bool m_autoreload = false;
    QPointer<QNetworkAccessManager> m_network;
    QPointer<RemoteSettingsRequest> m_request;
};

} // namespace ZelkoApp
