/*
 * Asks for the key and keeps it as UTF-8 bytes; the result of onFinished() tells whether the
 * answer held one.
 */
#include "ssopublickeyrequest.h"

namespace ZelkoApp {

SsoPublicKeyRequest::SsoPublicKeyRequest(QNetworkAccessManager *network, const QUrl &url, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
    setUrl(url);
    init();
}

void SsoPublicKeyRequest::init()
{
    setName(QStringLiteral("SsoPublicKeyRequest"));
    setCookies(false);
    setResponseRequired(true);
    setRedirects(QNetworkRequest::NoLessSafeRedirectPolicy);
    updateReady();
}

bool SsoPublicKeyRequest::onFinished(const QJsonDocument &document)
{
    const QJsonObject answer = document.object();
    if (!document.isObject() || answer.isEmpty())
        return false;
    // A missing or non-string "key" gives empty bytes here. keyChanged() still goes out, and the
    // result is false.
    m_key = answer.value(QStringLiteral("key")).toString().toUtf8();
    emit keyChanged();
    return !m_key.isEmpty();
}

} // namespace ZelkoApp
