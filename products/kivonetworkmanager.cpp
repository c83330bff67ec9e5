#include "kivonetworkmanager.h"

#include <QDebug>

namespace ZelkoApp {

KivoNetworkManager::KivoNetworkManager(QObject *parent)
    : SimpleNet::RequestManager(parent)
{
    setAutoremove(true);
    // For queued connections and spies on requestFailed.
    qRegisterMetaType<ErrorCodes>();
}

bool KivoNetworkManager::errorCodeForName(const QString &name, ErrorCodes *code)
{
    static const struct
    {
        const char *name;
        ErrorCodes code;
    } names[] = {
        {"license_request", LicenseRequestError},
        {"service_request", ServiceRequestError},
        {"multiple_products_request", MultipleProductsRequestError},
        {"download_request", DownloadRequestError},
    };
    for (const auto &entry : names) {
        if (name == QLatin1String(entry.name)) {
            if (code)
                *code = entry.code;
            return true;
        }
    }
    return false;
}

void KivoNetworkManager::OnRequestFinished(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestFinished(request);
}

void KivoNetworkManager::OnRequestFailed(SimpleNet::Request *request)
{
    if (request) {
        qCritical().noquote() << request->name() << "failed with" << request->statusCode()
                              << request->statusCodeErrorMessage(request->statusCode()) << request->errorMessage();
        ErrorCodes code;
        if (errorCodeForName(request->name(), &code))
            emit requestFailed(code, request->statusCode());
    }
    SimpleNet::RequestManager::OnRequestFailed(request);
}

void KivoNetworkManager::OnRequestAborted(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestAborted(request);
}

void KivoNetworkManager::OnRequestDone(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestDone(request);
}

void KivoNetworkManager::onDone()
{
    SimpleNet::RequestManager::onDone();
    emit allDataReceived();
}

} // namespace ZelkoApp
