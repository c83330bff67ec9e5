#pragma once

// What the product store's tests run against: the configuration with its main web server at a
// loopback test server, the error registry, the login facade over a stand-in method whose user the
// test sets, and an online state switched by hand.
#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "login.h"
#include "networkstatus.h"
#include "paths.h"
#include "secureio.h"

#include <QCoreApplication>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QMap>

#include <memory>

class StandInLogin : public ZelkoApp::LoginMethod
{
    Q_OBJECT
public:
    explicit StandInLogin(QObject *parent = nullptr)
        : ZelkoApp::LoginMethod(parent)
    {
        setUser(new ZelkoApp::User(this));
        setPreferences(new ZelkoApp::UserPreferences(this));
    }
    bool login(const QVariantMap &) override { return true; }
    bool logout() override { return true; }
    void setIdentity(const QString &userId, const QString &customerNumber, const QString &token = QString())
    {
        user()->fromJson(QJsonObject{{QStringLiteral("sub"), userId}, {QStringLiteral("customerNumber"), customerNumber}});
        user()->setToken(token);
    }
};

class StoreFixture
{
public:
    StoreFixture()
    {
        login.setActive(method);
        method->setIdentity(QStringLiteral("user-1"), QString());
        status.change(true);
        useHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
    }

    // Rebuilds the configuration with the main web server at host.
    void useHost(const QUrl &host)
    {
        DeploymentSettings deployment = DeploymentSettings::defaults();
        deployment.ssoHost = host;
        DeploymentSettings::setCurrent(deployment);
        settings.reset();
        settings = std::make_unique<ApplicationSettings>();
    }

    // Empties the data folder and makes the application's folders again.
    static void freshFolders()
    {
        QDir(Paths::data()).removeRecursively();
        Paths::ensurePaths();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
    }

    // The file store's save, into a folder made first.
    static bool save(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return ZelkoApp::SecureIO::saveToDisk(path, bytes);
    }
    static bool save(const QString &path, const QJsonObject &object, bool encrypt)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return ZelkoApp::SecureIO::saveToDisk(path, object, encrypt);
    }

    // The application's names, which its folders are named after.
    static void nameApplication()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
        QCoreApplication::setApplicationName(QStringLiteral("brisa"));
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every file below the data folder with its bytes, by path relative to the data folder.
    static QMap<QString, QByteArray> snapshot()
    {
        QMap<QString, QByteArray> files;
        const QDir root(Paths::data());
        QDirIterator it(Paths::data(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(root.relativeFilePath(path), readFile(path));
        }
        return files;
    }

    ZelkoApp::ErrorHandler errors;
    ZelkoApp::Login login;
    StandInLogin *method = new StandInLogin(&login);
    Tamo::MobileComponents::NetworkStatus status;
    std::unique_ptr<ApplicationSettings> settings;
};
