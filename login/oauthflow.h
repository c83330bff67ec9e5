#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QOAuth2AuthorizationCodeFlow>
#include <QPointer>

namespace ZelkoApp {

// The access manager of the authorization-code flow. Its transfers time out, so a token request
// that hangs ends as a network error, and the replies it has under way can be dropped at once.
class OAuthFlowNetwork : public QNetworkAccessManager
{
    Q_OBJECT
public:
    static constexpr int TransferTimeout = 15000;

    explicit OAuthFlowNetwork(QObject *parent = nullptr);

    int pendingCount() const;
    // Aborts every reply under way without delivering it to anyone.
    void dropPending();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QList<QPointer<QNetworkReply>> m_replies;
};

// The authorization-code flow with the two resets its status machine lacks.
class OAuthFlow : public QOAuth2AuthorizationCodeFlow
{
    Q_OBJECT
public:
    explicit OAuthFlow(QObject *parent = nullptr);

    // Back to the start: a later authorization callback is accepted again.
    void resetToUnauthenticated();
    // After a token request that ended without an answer: the flow no longer waits for it, so a
    // later refresh is not refused as "already in progress". Emits no granted().
    void stopWaiting();
};

} // namespace ZelkoApp
