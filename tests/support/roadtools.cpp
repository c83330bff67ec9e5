/*
 * Helpers for end-to-end tests around a separately running application: they find and decode the
 * files in its data folder, make one blocking HTTP request, write a deployment file, and drive the
 * sign-in page and the demo launcher through RemoteApp. They keep no state between calls;
 * sessionFile() and productCache() both build on dataPath(). A port from freePortRange() can go to
 * startDemo(), which passes it on in the environment made by demoEnvironment().
 */
#include "roadtools.h"

#include "remoteappdriver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace Road {

QString dataPath(const QString &name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelko/brisa");
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QString sessionFile()
{
    return dataPath(QStringLiteral("autologin.dat"));
}

QHash<QString, QJsonObject> productCache(const QString &user)
{
    QFile file(dataPath(QStringLiteral("%1/userOfflineKivo_new.dat").arg(user)));
    QHash<QString, QJsonObject> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // The file is hex text around a JSON array. Text that does not parse gives an empty array, so
    // a broken file yields the same empty hash as a missing one. For a repeated dienst_id the last
    // entry stays.
    for (const QJsonValue &value : QJsonDocument::fromJson(QByteArray::fromHex(file.readAll())).array())
        entries.insert(value.toObject().value("dienst_id").toString(), value.toObject());
    return entries;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString jsString(const QString &text)
{
    // A JSON array carries the text through Qt's escaping, then its brackets are cut off: a"b
    // becomes ["a\"b"] and finally "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

int get(const QUrl &url, const QByteArray &authorization, QByteArray *body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished will not signal again, and wait() would then sit out the
    // full 20 s.
    if (!reply->isFinished())
        finished.wait(20000);
    if (body)
        *body = reply->readAll();
    // Without an HTTP response the attribute is an invalid variant, which toInt() turns into 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

QString writeDeployment(const QString &folder, const QUrl &main, const QUrl &identity)
{
    const QJsonObject deployment{
        {"ssoHost", main.toString()},
        {"keycloakHost", identity.toString(QUrl::StripTrailingSlash)},
        {"bridgeHost", main.toString()},
        {"annotationHost", main.toString()},
        {"updateHost", main.toString()},
    };
    const QString path = folder + QStringLiteral("/deployment.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(deployment).toJson()) < 0)
        return QString();
    return path;
}

bool submitSignInForm(RemoteApp &app, const QString &login, const QString &password)
{
    if (!app.waitPage(QStringLiteral("!!document.querySelector('form#login input[name=password]')"), 60000)
        || !app.waitQml(QStringLiteral("loginPopup.opened")))
        return false;
    // The two-argument arg() fills both places in one pass, so a %2 inside the login is not
    // replaced by the password. The closing true is the script's result; it shows that the form
    // was sent, not that the sign-in succeeded.
    app.page(QStringLiteral("document.querySelector('input[name=login]').value = %1;"
                            "document.querySelector('input[name=password]').value = %2;"
                            "document.querySelector('form#login button[type=submit]').click(); true")
                 .arg(jsString(login), jsString(password)));
    return true;
}

QString demoLauncher()
{
    return QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/demo/demo.js");
}

QString demoFolder()
{
    // Relative, so it depends on the working directory of the process that reads it; startDemo()
    // starts the launcher in root.
    return QStringLiteral("./build-demo/demo");
}

quint16 freePortRange(int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The upper bound is excluded, so first is at most 31999 and five ports end at 32003 or
        // lower.
        const quint16 first = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        // The probes hold their ports until the whole range has been tried and close when this
        // pass ends, also on return. The range is therefore found free, not reserved.
        std::vector<std::unique_ptr<QTcpServer>> probes;
        bool free = true;
        for (int i = 0; i < count && free; ++i) {
            probes.push_back(std::make_unique<QTcpServer>());
            free = probes.back()->listen(QHostAddress::LocalHost, quint16(first + i));
        }
        if (free)
            return first;
    }
    return 0;
}

QProcessEnvironment demoEnvironment(quint16 firstPort)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRISA_DEMO_PORT"), QString::number(firstPort));
    return env;
}

bool startDemo(RemoteApp &app, const QString &program, const QString &root, quint16 firstPort)
{
    return app.start(QStringLiteral("node"), {demoLauncher(), program, demoFolder()}, demoEnvironment(firstPort), root);
}

} // namespace Road
