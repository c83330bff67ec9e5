/*
 * Builds the run's settings by laying a JSON file over the built-in defaults, and keeps them in
 * one process-wide optional. loadForRun() takes the path from locate(), passes it to fromFile(),
 * has the named key files checked, and stores the result only when both steps succeed. current()
 * triggers that load on first use and ends the process if it fails. The URL tests compare
 * normalised origins, and the file reader applies the same acceptance rule as they do.
 */
#include "deploymentsettings.h"

#include "filestorekeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Empty until loadForRun() or setCurrent() assigns it, which is how current() knows that a load is
// due. A function-local static is built on the first call, so static initialisation order does not
// matter.
std::optional<DeploymentSettings> &storage()
{
    static std::optional<DeploymentSettings> settings;
    return settings;
}

// The pointer leads into s and lives no longer than s does. Null is not an error here; it lets
// fromFile() try the other kinds of key. Keys match case-sensitively.
QUrl *urlField(DeploymentSettings &s, const QString &key)
{
    if (key == QLatin1String("ssoHost")) return &s.ssoHost;
    if (key == QLatin1String("keycloakHost")) return &s.keycloakHost;
    if (key == QLatin1String("bridgeHost")) return &s.bridgeHost;
    if (key == QLatin1String("annotationHost")) return &s.annotationHost;
    if (key == QLatin1String("updateHost")) return &s.updateHost;
    return nullptr;
}

// A key found neither here nor in urlField(), and not "archiveHosts", makes fromFile() refuse the
// whole file, so a new setting needs an entry in one of the two tables.
QString *textField(DeploymentSettings &s, const QString &key)
{
    if (key == QLatin1String("annotationBasicAuthUser")) return &s.annotationBasicAuthUser;
    if (key == QLatin1String("annotationBasicAuthPassword")) return &s.annotationBasicAuthPassword;
    if (key == QLatin1String("archiveHeaderName")) return &s.archiveHeaderName;
    if (key == QLatin1String("demoProductNumber")) return &s.demoProductNumber;
    if (key == QLatin1String("demoServiceId")) return &s.demoServiceId;
    if (key == QLatin1String("publicKeyFile")) return &s.publicKeyFile;
    if (key == QLatin1String("privateKeyFile")) return &s.privateKeyFile;
    return nullptr;
}

QString originOf(const QUrl &url)
{
    return QStringLiteral("%1://%2:%3")
        .arg(url.scheme().toLower(), url.host().toLower())
        .arg(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

void failAndExit(const QString &error)
{
    std::fprintf(stderr, "brisa: %s\n", qUtf8Printable(error));
    std::fflush(stderr);
    // std::exit() does not return, which is why current() can dereference the optional after
    // calling this.
    std::exit(2);
}

} // namespace

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings s;
    s.ssoHost = QUrl(QStringLiteral("http://127.0.0.1:47801"));
    s.keycloakHost = QUrl(QStringLiteral("http://127.0.0.1:47802"));
    s.bridgeHost = QUrl(QStringLiteral("http://127.0.0.1:47803"));
    s.annotationHost = QUrl(QStringLiteral("http://127.0.0.1:47804"));
    s.updateHost = QUrl(QStringLiteral("http://127.0.0.1:47805"));
    s.archiveHeaderName = QStringLiteral(".brisa-demo.localhost");
    s.demoProductNumber = QStringLiteral("978-3-12-000001-7");
    s.demoServiceId = QStringLiteral("c0ffee00-demo-4b1d-8a11-000000000001");
    return s;
}

bool DeploymentSettings::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress() parses address literals and does no name lookup, so a host name other than
    // localhost fails here even if it resolves to 127.0.0.1.
    return address.setAddress(host) && address.isLoopback();
}

bool DeploymentSettings::isAcceptableServiceUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

bool DeploymentSettings::isPublisherUrl(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString origin = originOf(url);
    for (const QUrl *host : {&ssoHost, &keycloakHost, &bridgeHost, &annotationHost, &updateHost}) {
        if (!host->isEmpty() && originOf(*host) == origin)
            return isAcceptableServiceUrl(url);
    }
    return false;
}

bool DeploymentSettings::isArchiveHostUrl(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString origin = originOf(url);
    // With the default empty list the loop does not run and every URL is refused.
    for (const QUrl &host : archiveHosts) {
        if (!host.isEmpty() && originOf(host) == origin)
            return isAcceptableServiceUrl(url);
    }
    return false;
}

bool DeploymentSettings::fromFile(const QString &path, DeploymentSettings *out, QString *error)
{
    // Returns false so that each check below can report and leave in one statement. The error
    // pointer may be null.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("deployment settings %1: %2").arg(path, why);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON at offset %1 (%2)").arg(parseError.offset).arg(parseError.errorString()));
    if (!doc.isObject())
        return fail(QStringLiteral("the top level must be a JSON object"));

    // Keys that the file leaves out keep their default. The work is done on a local copy, and *out
    // is assigned only after the last key has passed, so a failure leaves the caller's object as
    // it was.
    DeploymentSettings s = defaults();
    s.sourceFile = QFileInfo(path).absoluteFilePath();
    // Relative key file names count from the settings file's folder, not from the working
    // directory: "keys/a.pem" named in /etc/x/deployment.json becomes /etc/x/keys/a.pem.
    const QDir base = QFileInfo(path).absoluteDir();
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (QUrl *field = urlField(s, key)) {
            if (!it.value().isString())
                return fail(QStringLiteral("\"%1\" must be a text").arg(key));
            const QUrl url(it.value().toString(), QUrl::StrictMode);
            // An empty text is no valid URL and is refused here, so a file can replace a default
            // host but not blank it.
            if (!isAcceptableServiceUrl(url))
                return fail(QStringLiteral("\"%1\" must be an https address with a host (http only for loopback hosts)").arg(key));
            if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
                return fail(QStringLiteral("\"%1\" must be a base address without a path, query or fragment").arg(key));
            QUrl base = url;
            base.setPath(QString());
            *field = base;
        } else if (key == QLatin1String("archiveHosts")) {
            if (!it.value().isArray())
                return fail(QStringLiteral("\"archiveHosts\" must be a list of addresses"));
            for (const QJsonValue &value : it.value().toArray()) {
                const QUrl url(value.toString(), QUrl::StrictMode);
                // toString() gives an empty string for a value that is not a text; the isString()
                // test refuses such an entry whatever the URL check says.
                if (!value.isString() || !isAcceptableServiceUrl(url))
                    return fail(QStringLiteral("\"archiveHosts\" must list https addresses with a host (http only for loopback hosts)"));
                if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
                    return fail(QStringLiteral("\"archiveHosts\" must list base addresses without a path, query or fragment"));
                QUrl base = url;
                base.setPath(QString());
                s.archiveHosts.append(base);
            }
        } else if (QString *text = textField(s, key)) {
            if (!it.value().isString())
                return fail(QStringLiteral("\"%1\" must be a text").arg(key));
            *text = it.value().toString();
            // An empty name must stay empty, because it means that no key file is named;
            // absoluteFilePath() would turn it into the folder's own path.
            if ((key == QLatin1String("publicKeyFile") || key == QLatin1String("privateKeyFile")) && !text->isEmpty())
                *text = QDir::cleanPath(base.absoluteFilePath(*text));
        } else {
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
        }
    }
    *out = s;
    return true;
}

QString DeploymentSettings::locate(const QString &executableFolder)
{
    const QByteArray named = qgetenv("BRISA_DEPLOYMENT");
    // A named file wins without a check that it exists, so a wrong path makes loadForRun() fail
    // instead of falling back quietly to the defaults. An empty variable counts as unset.
    if (!named.isEmpty())
        return QString::fromLocal8Bit(named);
    if (executableFolder.isEmpty())
        return {};
    // cleanPath() folds the ".." in the text alone: /opt/x/bin leads to
    // /opt/x/Resources/deployment.json.
    const QString bundled = QDir::cleanPath(executableFolder + QStringLiteral("/../Resources/deployment.json"));
    return QFileInfo::exists(bundled) ? bundled : QString();
}

bool DeploymentSettings::loadForRun(const QString &executableFolder, QString *error)
{
    const QString path = locate(executableFolder);
    if (path.isEmpty()) {
        storage() = defaults();
        return true;
    }
    DeploymentSettings s;
    if (!fromFile(path, &s, error))
        return false;
    // Named key files that cannot serve the file store would lose every session saved with them.
    QString fault;
    // Two empty names pass this check, so a file need not name keys.
    if (!FileStoreKeys::check(s.publicKeyFile, s.privateKeyFile, &fault)) {
        if (error)
            *error = QStringLiteral("deployment settings %1: %2").arg(path, fault);
        return false;
    }
    // Reached only after both checks, so a failed reload leaves the earlier settings in force.
    storage() = s;
    return true;
}

const DeploymentSettings &DeploymentSettings::current()
{
    if (!storage()) {
        // Before the application object exists there is no executable folder to ask for, and
        // locate() then considers the environment variable alone.
        const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        QString error;
        if (!loadForRun(folder, &error))
            failAndExit(error);
    }
    return *storage();
}

void DeploymentSettings::setCurrent(const DeploymentSettings &settings)
{
    // Takes the settings as given, without the URL and key file checks of loadForRun(). References
    // handed out by current() see the new values.
    storage() = settings;
}
