#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// What a deployment supplies: service hosts, annotation credentials, the archive header's name and
// the file store's key files. Read once from a JSON file; without a file the built-in defaults
// point every service at the local demo deployment on 127.0.0.1.
//
// Location: the file named by the environment variable BRISA_DEPLOYMENT, else
// "<executable folder>/../Resources/deployment.json" when it exists.
struct DeploymentSettings
{
    QUrl ssoHost;
    QUrl keycloakHost;
    QUrl bridgeHost;
    QUrl annotationHost;
    QUrl updateHost;
    QString annotationBasicAuthUser;
    QString annotationBasicAuthPassword;
    QString archiveHeaderName;
    QList<QUrl> archiveHosts; // base addresses whose archives carry the tokens too; default none
    // The demo product every user's list ends with: its product number and service id.
    QString demoProductNumber;
    QString demoServiceId;
    QString publicKeyFile;  // absolute path, or empty
    QString privateKeyFile; // absolute path, or empty
    QString sourceFile;     // the file these came from; empty for the built-in defaults

    static DeploymentSettings defaults();

    // Reads and checks a file. On failure returns false and sets error to one line naming the fault.
    static bool fromFile(const QString &path, DeploymentSettings *out, QString *error);

    // The file this run reads (see above); empty when there is none.
    static QString locate(const QString &executableFolder);

    // The settings of this run: loaded on first use. A malformed file prints one line on standard
    // error and ends the process with exit code 2.
    static const DeploymentSettings &current();
    // Loads current() now from the default location and checks the key files it names; returns
    // false with one line in error on a bad file or unusable key files.
    static bool loadForRun(const QString &executableFolder, QString *error);
    // For tests: replaces the settings of this run.
    static void setCurrent(const DeploymentSettings &settings);

    // http is accepted for loopback hosts only; every other URL must be https with a host.
    static bool isAcceptableServiceUrl(const QUrl &url);
    static bool isLoopbackHost(const QString &host);

    // True when url has the scheme, host and port of one of the publisher's hosts above.
    bool isPublisherUrl(const QUrl &url) const;
    // True when url has the scheme, host and port of one of archiveHosts.
    bool isArchiveHostUrl(const QUrl &url) const;
};
