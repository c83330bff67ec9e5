#pragma once

#include "requestmanager.h"

namespace ZelkoApp {

class AdditionalInfo;

// The product store's request group: reports its failed members by name as error codes for the
// store and announces when a run is done.
class KivoNetworkManager : public SimpleNet::RequestManager
{
    Q_OBJECT
public:
    // Type of requestFailed; 2 is not used.
    enum ErrorCodes {
        ConnectionError = 0,
        LicenseRequestError = 1,
        MultipleProductsRequestError = 3,
        MultipleServicesRequestError = 4,
        ServiceRequestError = 5,
        DownloadRequestError = 6,
        BridgeRequestError = 7
    };
    Q_ENUM(ErrorCodes)

    explicit KivoNetworkManager(QObject *parent = nullptr);

    // The code a failed member with this name is reported under; false for other names.
    static bool errorCodeForName(const QString &name, ErrorCodes *code);

signals:
    void bridgeCookieReply(const QString &bridgeCookie);
    void requestFailed(ZelkoApp::KivoNetworkManager::ErrorCodes type, int code);
    void downloadFinished(ZelkoApp::AdditionalInfo *package);
    void requestError(int statusCode);
    void allDataReceived();
    void refreshFinished();

protected:
    void OnRequestFinished(SimpleNet::Request *request) override;
    void OnRequestFailed(SimpleNet::Request *request) override;
    void OnRequestAborted(SimpleNet::Request *request) override;
    void OnRequestDone(SimpleNet::Request *request) override;
    void onDone() override;
};

} // namespace ZelkoApp
