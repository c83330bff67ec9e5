/*
 * Offers the annotation login to QML as an object that is configured through properties and
 * answers through signals. kivoId and status have to be set before the chain can run: the first
 * names the product folder, the second decides whether the object counts as online. load()
 * finishes before it returns, while login() and requestBridgeCookie() return once a request is
 * under way. The pointers to network, status and running login are QPointers, so they turn null
 * when their object is destroyed.
 */
#pragma once

#include "bridgerequest.h"
#include "jsonrequest.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace Tamo::MobileComponents {
class NetworkStatus;
}

namespace ZelkoApp {

// The login of one product at the publisher's annotation service: reads the product's annotation
// data from its "produkt.xml", gets a session id from the bridge and posts the login.
class AnnotationLogin : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString kivoId READ kivoId WRITE setKivoId NOTIFY kivoIdChanged)
    Q_PROPERTY(QObject *status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString version READ version NOTIFY dataChanged)
    Q_PROPERTY(QString serviceId READ serviceId NOTIFY dataChanged)

public:
    explicit AnnotationLogin(QObject *parent = nullptr);
    ~AnnotationLogin() override;

    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    bool initialised() const { return m_initialised; }
    bool active() const { return m_active; }
    // A change to true triggers the automatic load unless it has already run.
    void setActive(bool active);
    QString kivoId() const { return m_kivoId; }
    void setKivoId(const QString &kivoId);
    QObject *status() const;
    void setStatus(QObject *status);

    QString version() const { return m_version; }
    QString serviceId() const { return m_serviceId; }
    QString bookshelfId() const { return m_bookshelfId; }
    QString mandantId() const { return m_mandantId; }
    // Decides whether the automatic load goes on to the bridge; login() does not look at it.
    bool annoconnectPossible() const { return m_annoconnectPossible; }
    QUrl annotationUrl() const { return m_annotationUrl; }
    // The bridge session id, once the bridge has answered.
    QString loginToken() const { return m_loginToken; }

    QNetworkAccessManager *network() const { return m_network; }
    void setNetwork(QNetworkAccessManager *network);

    // The description file of the current product: "<product folder>/produkt.xml".
    QString descriptionFile() const;

    Q_INVOKABLE bool load();
    // False also when the bridge had to be asked first; the login then follows by itself.
    Q_INVOKABLE bool login();

    void classBegin() override;
    void componentComplete() override;

public slots:
    void init();
    void onActiveChanged();
    bool requestBridgeCookie();

signals:
    void busyChanged();
    void loadedChanged();
    void activeChanged();
    void kivoIdChanged();
    void statusChanged();
    // Both values come from the service's answer as text, even if they were sent as numbers.
    void success(const QString &userSso, const QString &userId);
    // The prefix of code names the step: "AL/B" the bridge, "AL/LR" the login request, "AL/L" a
    // refusal by the service. A plain "401" means that no session id was obtained.
    void error(const QString &code, const QString &message);
    void dataChanged();
    // Declared for the product page; nothing emits it.
    void corrupt();

private:
    bool isOnline() const;
    bool mayConnect() const;
    void setBusy(bool busy);
    void setLoaded(bool loaded);
    void onLoginDone();
    void onBridgeDone(BridgeRequest *request);
    // The automatic load of setActive.
    void autoLoad();

    bool m_busy = false;
    // Set by the first automatic load made while active, and never reset.
    bool m_initialised = false;
    bool m_loaded = false;
    QUrl m_annotationUrl;
    // Starts as true, so setActive(true) on a new object changes nothing and loads nothing.
    bool m_active = true;
    QString m_kivoId;
    QString m_loginToken;
    bool m_annoconnectPossible = true;
    QString m_basicAuthUser;
    QString m_basicAuthPassword;
    QUrl m_bridgeUrl;
    QString m_userAgent;
    QPointer<QNetworkAccessManager> m_network;
    // The login POST under way; null when none is pending.
    QPointer<SimpleNet::JSONRequest> m_loginRequest;
    QPointer<Tamo::MobileComponents::NetworkStatus> m_status;
    QString m_version;
    QString m_serviceId;
    // Sent as "dienstPassword" in the login body; it has no getter.
    QString m_serviceKey;
    QString m_bookshelfId;
    QString m_mandantId;
};

} // namespace ZelkoApp
