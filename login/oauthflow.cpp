/*
 * Tracks the replies of the login's token requests so that they can be counted or dropped, and
 * moves the flow's status back when an answer will no longer come.
 */
#include "oauthflow.h"

#include <QNetworkReply>
#include <QSignalBlocker>

namespace ZelkoApp {

OAuthFlowNetwork::OAuthFlowNetwork(QObject *parent)
    : QNetworkAccessManager(parent)
{
    setTransferTimeout(TransferTimeout);
}

QNetworkReply *OAuthFlowNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    // A QPointer turns null when its reply is deleted elsewhere; such entries are swept out here.
    m_replies.removeAll(nullptr);
    if (reply) {
        m_replies.append(reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { m_replies.removeAll(reply); });
    }
    return reply;
}

int OAuthFlowNetwork::pendingCount() const
{
    int count = 0;
    for (const QPointer<QNetworkReply> &reply : m_replies)
        count += reply && reply->isRunning() ? 1 : 0;
    return count;
}

void OAuthFlowNetwork::dropPending()
{
    const QList<QPointer<QNetworkReply>> replies = m_replies;
    // Emptied by hand, because disconnected replies no longer remove themselves.
    m_replies.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (!reply)
            continue;
        // Must come before abort(), which emits finished and would deliver the dropped answer.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

OAuthFlow::OAuthFlow(QObject *parent)
    : QOAuth2AuthorizationCodeFlow(parent)
{
}

void OAuthFlow::resetToUnauthenticated()
{
    setStatus(Status::NotAuthenticated);
}

void OAuthFlow::stopWaiting()
{
    if (status() != Status::RefreshingToken)
        return;
    if (token().isEmpty()) {
        setStatus(Status::NotAuthenticated);
        return;
    }
    // Granted again, as before the refresh; that is no new grant.
    const QSignalBlocker quiet(this);
    // Without the blocker, granted() would run OAuthLogin::onGranted() again for the old tokens.
    setStatus(Status::Granted);
}

} // namespace ZelkoApp
