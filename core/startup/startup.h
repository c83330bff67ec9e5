#pragma once

#include <QList>
#include <QString>
#include <QtMessageHandler>

class QGuiApplication;
class QObject;
class QQuickView;
class ApplicationSettings;
class BackButton;
namespace Tamo::MobileComponents {
class NetworkStatus;
}
namespace Printmanager {
class PrintmanagerBase;
}

namespace ZelkoApp {

class ErrorHandler;
class RemoteSettings;
class Login;
class OAuthLogin;
class KivoManager;

// The process-wide objects, made once by registerTypes() and never deleted by the program.
struct ProcessObjects
{
    ErrorHandler *errorHandler = nullptr;
    RemoteSettings *remoteSettings = nullptr;
    ApplicationSettings *settings = nullptr;
    BackButton *backButton = nullptr;
    Tamo::MobileComponents::NetworkStatus *networkStatus = nullptr;
    Login *login = nullptr;
    OAuthLogin *oauthLogin = nullptr;
    Printmanager::PrintmanagerBase *printmanager = nullptr;
    KivoManager *kivoManager = nullptr;
    // The same objects in the order they were made.
    QList<QObject *> creationOrder;
};
const ProcessObjects &processObjects();

void appInit();
void appSetup(QGuiApplication *app);
// After appSetup, before registerTypes: the file store's key pair (the application's own one in
// its data folder when the deployment names none) and the removal of what interrupted saves left
// beside the state files. False, with one line in error, when the key pair is unusable.
bool prepareFileStore(QString *error);
void registerTypes();
void viewSetup(QQuickView *view);
void installCustomMessageHandler();
void customOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);
QString getColorFromType(QtMsgType type);
QString getKeyFromType(QtMsgType type);

} // namespace ZelkoApp
