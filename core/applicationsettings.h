/*
 * Supplies addresses, colours, platform switches and key file locations to QML and to C++ code.
 * The base class holds the values and exposes them through constant properties and invokable
 * methods; the derived class adds helpers for paths, cookies and assets, and a static access
 * point. C++ code such as CustomSecurity reaches the object through that access point and has to
 * cope with a null pointer. Values published as properties must not change once QML has read them,
 * because no change signal would tell it.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// The run's configuration: service base URLs and request paths, shell colours, platform flags,
// the user agent, and file helpers for QML. Fixed at construction.
class ApplicationSettingsBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor bodyColor READ bodyColor CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(QColor buttonColor READ buttonColor CONSTANT)
    Q_PROPERTY(QColor toolbarColor READ toolbarColor CONSTANT)
    Q_PROPERTY(QString assetsPath READ assetsPath CONSTANT)
    Q_PROPERTY(bool debugEnabled READ debugEnabled CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
    Q_PROPERTY(bool useWebview READ useWebview CONSTANT)
    Q_PROPERTY(bool useWebengine READ useWebengine CONSTANT)

public:
    explicit ApplicationSettingsBase(QObject *parent = nullptr);

    Q_INVOKABLE QString getApi(const QString &key) const;
    Q_INVOKABLE QUrl ssoUrl() const;
    Q_INVOKABLE QUrl keycloakUrl() const;
    Q_INVOKABLE QUrl bridgeUrl() const;
    Q_INVOKABLE QUrl licenseUrl() const;
    Q_INVOKABLE QUrl refreshDownloadUrl() const;
    Q_INVOKABLE QUrl annotationUrl() const;
    Q_INVOKABLE QString productUrl() const;
    Q_INVOKABLE QString serviceUrl() const;
    Q_INVOKABLE QUrl getImagePath(const QString &image) const;
    Q_INVOKABLE QUrl getAbsolutPath() const;
    Q_INVOKABLE QUrl getKivoPath(const QString &kivoId) const;

    // Neither a property nor invokable, so QML cannot read it; C++ callers can.
    QString useragent() const { return m_userAgent; }
    QString assetsPath() const { return m_assetsPath; }
    // These switches are compiled in rather than configured: they report a desktop using the web
    // engine, with debugging off.
    bool debugEnabled() const { return false; }
    bool isMobile() const { return false; }
    bool isDesktop() const { return true; }
    bool useWebview() const { return false; }
    bool useWebengine() const { return true; }

    QColor bodyColor() const { return m_bodyColor; }
    QColor blue() const { return m_blue; }
    QColor orange() const { return m_orange; }
    QColor textColor() const { return m_textColor; }
    QColor accentColor() const { return m_accentColor; }
    QColor buttonColor() const { return m_buttonColor; }
    QColor toolbarColor() const { return m_toolbarColor; }

    // Deployment values beyond the configuration map.
    QUrl updateUrl() const { return m_updateHost; }
    QString archiveHeaderName() const { return m_archiveHeaderName; }
    QString demoProductNumber() const { return m_demoProductNumber; }
    QString demoServiceId() const { return m_demoServiceId; }
    // Path of the file that CustomSecurity loads as its public key; an empty path or a missing
    // file leaves it without that key.
    QString publicKeyFile() const { return m_publicKeyFile; }
    QString privateKeyFile() const { return m_privateKeyFile; }
    // True for addresses on one of the deployment's publisher hosts: only these get tokens.
    bool isPublisherUrl(const QUrl &url) const;

protected:
    // Protected, so ApplicationSettings can use the map directly, while the private fields below
    // are reachable there only through their getters.
    QVariantMap m_config;

private:
    const QColor m_bodyColor{QStringLiteral("#096088")};
    const QColor m_blue{QStringLiteral("#066089")};
    const QColor m_orange{QStringLiteral("#ff6600")};
    const QColor m_textColor{QStringLiteral("#333333")};
    // Members are initialised in declaration order, so m_blue has to stay above the colours copied
    // from it; placed below them, it would be read before it was constructed.
    const QColor m_accentColor{m_blue};
    const QColor m_buttonColor{m_blue};
    const QColor m_toolbarColor{m_blue};
    QString m_assetsPath;
    QString m_userAgent;
    QUrl m_updateHost;
    QString m_archiveHeaderName;
    QString m_demoProductNumber;
    QString m_demoServiceId;
    QString m_publicKeyFile;
    QString m_privateKeyFile;
};

class ApplicationSettings : public ApplicationSettingsBase
{
    Q_OBJECT
public:
    explicit ApplicationSettings(QObject *parent = nullptr);
    ~ApplicationSettings() override;

    // Callers must expect null: CustomSecurity tests the pointer and falls back to
    // DeploymentSettings.
    static ApplicationSettings *instance();

    Q_INVOKABLE QString externalPath(const QString &path) const;
    Q_INVOKABLE QString windowsWebengineUrlRequest(const QString &url) const;
    Q_INVOKABLE QString macosBundlePath(const QString &file) const;
    Q_INVOKABLE void clearCookies(QObject *profile) const;
    Q_INVOKABLE QUrl externalUrl(const QString &path) const;
    Q_INVOKABLE QString copyFromAssets(const QString &path) const;

    QString hashedFileName(const QString &url) const;

private:
    static ApplicationSettings *s_instance;
};
