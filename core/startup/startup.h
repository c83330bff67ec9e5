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
void registerTypes();
void viewSetup(QQuickView *view);
void installCustomMessageHandler();
void customOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);
QString getColorFromType(QtMsgType type);
QString getKeyFromType(QtMsgType type);

} // namespace ZelkoApp
