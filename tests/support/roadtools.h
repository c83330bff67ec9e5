#pragma once

// Shared pieces of the end-to-end tests that run the application as its own process in the test's
// home: the files it keeps there, text for scripts, the demo launcher.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

class RemoteApp;

namespace Road {

// A file or folder in the application's data folder of this home.
QString dataPath(const QString &name = QString());
QString sessionFile();
// The signed-in user's offline cache of products, by service id.
QHash<QString, QJsonObject> productCache(const QString &user);

QByteArray contentOf(const QString &path);
// text as a JavaScript string literal.
QString jsString(const QString &text);

// One GET without following redirects, with an Authorization header when given; its status (0: no
// answer within 20 s) and, when body is given, its body.
int get(const QUrl &url, const QByteArray &authorization, QByteArray *body = nullptr);

// Writes folder/deployment.json: the identity server at identity, every other host at main;
// returns its path (empty on failure).
QString writeDeployment(const QString &folder, const QUrl &main, const QUrl &identity);

// Waits for the provider's sign-in form in the login panel, fills it in and sends it as the user
// does; false when the form or the panel did not come.
bool submitSignInForm(RemoteApp &app, const QString &login, const QString &password);

// The demo launcher (tests/peers/demo) with its five services on consecutive ports from firstPort.
constexpr int DemoServiceCount = 5;
QString demoLauncher();
// A first port of count consecutive ports that are free now (other tests run beside us), below
// the range the system hands out for ports chosen by it; 0 if none was found.
quint16 freePortRange(int count = DemoServiceCount);
QProcessEnvironment demoEnvironment(quint16 firstPort);
// Starts program through the launcher from root, which stands for the repository root the
// README's command runs in, with the demo folder ./build-demo/demo.
bool startDemo(RemoteApp &app, const QString &program, const QString &root, quint16 firstPort);
QString demoFolder();

} // namespace Road
