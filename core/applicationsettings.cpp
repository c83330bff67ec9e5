/*
 * Holds the server addresses, API paths and user agent that the program works with, and copies
 * files to folders where other programs can open them. The base constructor takes its hosts once
 * from the current DeploymentSettings, so the deployment has to be set before an object is made;
 * the getters then read those stored values. The copying methods derive the target's name from the
 * source's address, as a rule by an MD5 digest, so a repeated call replaces the earlier copy. When
 * the copying itself fails, they hand back the address they were given.
 */
#include "applicationsettings.h"

#include "deploymentsettings.h"
#include "paths.h"
#include "platformmanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngine/QQuickWebEngineProfile>

namespace {

// Copies handed to other programs stay readable by this user only.
bool copyPrivately(const QString &source, const QString &target, QString *error = nullptr)
{
    QFile in(source);
    // QFile::copy does not overwrite, so a caller has to remove an old target first.
    if (!QFile::copy(source, target)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    // The copy takes over the source's permissions; they are replaced here by read and write for
    // the owner.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

} // namespace

ApplicationSettingsBase::ApplicationSettingsBase(QObject *parent)
    : QObject(parent)
    , m_assetsPath(QStringLiteral(BRISA_ASSET_FOLDER "/assets"))
{
    const DeploymentSettings &deployment = DeploymentSettings::current();
    m_config.insert(QStringLiteral("ssoHost"), deployment.ssoHost);
    m_config.insert(QStringLiteral("keycloakHost"), deployment.keycloakHost);
    m_config.insert(QStringLiteral("bridgeHost"), deployment.bridgeHost);
    m_config.insert(QStringLiteral("annotationHost"), deployment.annotationHost);
    // This address and the three after it hold only a path, without scheme or host; the hosts are
    // the entries above.
    m_config.insert(QStringLiteral("licenseUrl"), QUrl(QStringLiteral("/drm/api/1.0/private/license/usage")));
    m_config.insert(QStringLiteral("refreshDownloadUrl"),
                    QUrl(QStringLiteral("/drm/api/1.0/private/license/usage/download/%1/%2")));
    m_config.insert(QStringLiteral("productUrl"), QUrl(QStringLiteral("/catalog/api/1.0/public/produkt")));
    m_config.insert(QStringLiteral("serviceUrl"), QUrl(QStringLiteral("/drm/api/1.0/public/service")));
    if (!deployment.annotationBasicAuthUser.isEmpty())
        m_config.insert(QStringLiteral("annotationBasicAuthUser"), deployment.annotationBasicAuthUser);
    if (!deployment.annotationBasicAuthPassword.isEmpty())
        m_config.insert(QStringLiteral("annotationBasicAuthPassword"), deployment.annotationBasicAuthPassword);
    m_updateHost = deployment.updateHost;
    m_archiveHeaderName = deployment.archiveHeaderName;
    m_demoProductNumber = deployment.demoProductNumber;
    m_demoServiceId = deployment.demoServiceId;
    m_publicKeyFile = deployment.publicKeyFile;
    m_privateKeyFile = deployment.privateKeyFile;

    Tamo::PlatformManager *platform = Tamo::PlatformManager::instance();
    // Without a platform manager the text still keeps its form: zelko-app/ (Build 0; MacOS ).
    m_userAgent = QStringLiteral("zelko-app/%1 (Build %2; %3 %4)")
                      .arg(platform ? platform->appVersion() : QString())
                      .arg(platform ? platform->buildNumber() : 0)
                      .arg(QStringLiteral("MacOS"), platform ? platform->osVersion() : QString());
}

QString ApplicationSettingsBase::getApi(const QString &key) const
{
    return m_config.value(key).toString();
}

QUrl ApplicationSettingsBase::ssoUrl() const { return m_config.value(QStringLiteral("ssoHost")).toUrl(); }
QUrl ApplicationSettingsBase::keycloakUrl() const { return m_config.value(QStringLiteral("keycloakHost")).toUrl(); }
QUrl ApplicationSettingsBase::bridgeUrl() const { return m_config.value(QStringLiteral("bridgeHost")).toUrl(); }
QUrl ApplicationSettingsBase::licenseUrl() const { return m_config.value(QStringLiteral("licenseUrl")).toUrl(); }
QUrl ApplicationSettingsBase::refreshDownloadUrl() const
{
    return m_config.value(QStringLiteral("refreshDownloadUrl")).toUrl();
}
QUrl ApplicationSettingsBase::annotationUrl() const { return m_config.value(QStringLiteral("annotationHost")).toUrl(); }
QString ApplicationSettingsBase::productUrl() const { return m_config.value(QStringLiteral("productUrl")).toString(); }
QString ApplicationSettingsBase::serviceUrl() const { return m_config.value(QStringLiteral("serviceUrl")).toString(); }

QUrl ApplicationSettingsBase::getImagePath(const QString &image) const
{
    return QUrl(QStringLiteral("qrc:/img/%1").arg(image));
}

QUrl ApplicationSettingsBase::getAbsolutPath() const
{
    return QUrl(QCoreApplication::applicationDirPath());
}

QUrl ApplicationSettingsBase::getKivoPath(const QString &kivoId) const
{
    return QUrl::fromLocalFile(Paths::kivo(kivoId));
}

bool ApplicationSettingsBase::isPublisherUrl(const QUrl &url) const
{
    // The hosts come from this object's own values, not from the current deployment, so the answer
    // agrees with the other getters even if the deployment has changed since.
    DeploymentSettings hosts;
    hosts.ssoHost = ssoUrl();
    hosts.keycloakHost = keycloakUrl();
    hosts.bridgeHost = bridgeUrl();
    hosts.annotationHost = annotationUrl();
    hosts.updateHost = m_updateHost;
    return hosts.isPublisherUrl(url);
}

ApplicationSettings *ApplicationSettings::s_instance = nullptr;

ApplicationSettings::ApplicationSettings(QObject *parent)
    : ApplicationSettingsBase(parent)
{
    s_instance = this;
}

ApplicationSettings::~ApplicationSettings()
{
    // Only the registered object clears the pointer: with A made before B, destroying A leaves B
    // in place, while destroying B leaves none, even if A still lives.
    if (s_instance == this)
        s_instance = nullptr;
}

ApplicationSettings *ApplicationSettings::instance() { return s_instance; }

QString ApplicationSettings::hashedFileName(const QString &url) const
{
    if (url.isEmpty())
        return {};
    const QUrl parsed(url);
    if (!parsed.isLocalFile())
        return url;
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    return digest + QLatin1Char('.') + QFileInfo(parsed.toLocalFile()).suffix();
}

QString ApplicationSettings::externalPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QUrl url(path);
    if (!url.isLocalFile())
        return path;
    const QString target = Paths::external() + QLatin1Char('/') + hashedFileName(path);
    // The name is the same each time for one source, so the earlier copy has to go before
    // copyPrivately can write the new one.
    if (QFile::exists(target))
        QFile::remove(target);
    QString error;
    if (copyPrivately(url.toLocalFile(), target, &error)) {
        qInfo() << "ApplicationSettings externalpath created" << target;
        return target.startsWith(QLatin1String("file:///")) ? target : QStringLiteral("file:///") + target;
    }
    qCritical().noquote() << "ApplicationSettings copy to externalpath failed with" << error << "\nOriginal:" << path
                          << "\nNew:" << target;
    // On failure the caller gets the original address back, not an empty one.
    return path;
}

QString ApplicationSettings::windowsWebengineUrlRequest(const QString &url) const
{
    const QString folder = Paths::temp(QStringLiteral("Zelko"));
    QDir dir(folder);
    if (!dir.exists())
        dir.mkdir(folder);
    // A text such as docs/page.html comes back from hashedFileName unchanged and would point into
    // a subfolder; the digest form below puts the copy directly into the folder.
    QString name = hashedFileName(url);
    // A text that is no file URL keeps its name only when that is one plain file name.
    if (!Paths::isSafeSegment(name))
        name = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex())
               + QLatin1Char('.') + QFileInfo(url).suffix();
    const QString target = folder + QLatin1Char('/') + name;
    if (QFile::exists(target))
        QFile::remove(target);
    // A file URL names an absolute path here; other texts are taken as paths as they stand.
    const QUrl parsed(url);
    const QString source = parsed.isLocalFile() ? parsed.toLocalFile() : url;
    // The result is the plain path of the copy, not a URL, or the text as it was given when
    // copying fails.
    return copyPrivately(source, target) ? target : url;
}

QString ApplicationSettings::macosBundlePath(const QString &file) const
{
    return QStringLiteral("%1/../Resources/%2").arg(QCoreApplication::applicationDirPath(), file);
}

void ApplicationSettings::clearCookies(QObject *profile) const
{
    auto webProfile = qobject_cast<QQuickWebEngineProfile *>(profile);
    if (!webProfile) {
        qWarning("ApplicationSettings webengine profile is invalid");
        return;
    }
    webProfile->cookieStore()->deleteAllCookies();
}

QUrl ApplicationSettings::externalUrl(const QString &path) const
{
    return QUrl(QStringLiteral("file://") + externalPath(path));
}

// Takes a plain path, not a file URL as externalPath does. An empty or missing path gives an empty
// result, a file that cannot be opened on either side gives the path itself, and otherwise the
// copy's path is returned.
QString ApplicationSettings::copyFromAssets(const QString &path) const
{
    if (path.isEmpty())
        return {};
    if (!QFile::exists(path)) {
        qWarning() << "ApplicationSettings externalpath source doesn't exist" << path;
        return {};
    }
    QFile source(path);
    const QString target = QStringLiteral("%1/%2.%3")
                               .arg(Paths::external(),
                                    QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex()),
                                    QFileInfo(path).suffix());
    QFile out(target);
    // Truncating replaces the content of an earlier copy, whose name is the same because it
    // depends on the path alone.
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return path;
    out.write(source.readAll());
    return target;
}
