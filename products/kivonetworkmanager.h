#pragma once

#include "requestmanager.h"

namespace ZelkoApp {

class AdditionalInfo;
class KivoData;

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

    // Milliseconds without any data after which the store's list, catalogue and service requests
    // give up (failed by the request layer's transfer time-out), so a silent server never holds a refresh.
    static int transferTimeout();
    static void setTransferTimeout(int milliseconds);

    // Streams package's archive to destination as a member of the group, with the ID token in the
    // archive header; the record's abort of this package takes it out again. True when sent.
    bool requestDownload(const QString &destination, ZelkoApp::AdditionalInfo *package, const QByteArray &token,
                         ZelkoApp::KivoData *record);
    // Asks the bridge service for a session id: bridgeCookieReply on success, requestFailed with
    // BridgeRequestError otherwise (-1 when it could not be sent).
    void requestBridgeCookie();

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
