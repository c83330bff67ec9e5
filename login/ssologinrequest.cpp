/*
 * Sends the e-mail sign-in as a form post and sorts failures into request errors. login() stores
 * the credentials and the autologin flag before posting, because isError() later reads that flag
 * to judge the reply.
 */
#include "ssologinrequest.h"

#include <QUrl>

namespace ZelkoApp {

SsoLoginRequest::SsoLoginRequest(QNetworkAccessManager *network, const QUrl &url, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
    setUrl(url);
    init();
}

void SsoLoginRequest::init()
{
    setName(QStringLiteral("SsoLoginRequest"));
    setRequestType(Post);
    setCookies(false);
    setResponseRequired(true);
    setKeepResponse(true);
    // The body holds the credentials; it is never kept on the request.
    setKeepPayload(false);
    updateReady();
}

bool SsoLoginRequest::login(bool autologin, const QByteArray &email, const QByteArray &password)
{
    if (email.isEmpty() || password.isEmpty())
        return false;
    m_autologin = autologin;
    m_email = email;
    m_password = password;
    // Encoding keeps a value from breaking the form: a plus sign, which a form decoder reads as a
    // space, goes out as %2B.
    const QByteArray body = "email=" + QUrl::toPercentEncoding(QString::fromUtf8(email)) + "&password="
        + QUrl::toPercentEncoding(QString::fromUtf8(password));
    return post(body, QStringLiteral("application/x-www-form-urlencoded"));
}

bool SsoLoginRequest::isError(QNetworkReply::NetworkError networkError, int statusCode) const
{
    if (networkError != QNetworkReply::NoError)
        return true;
    // Reached only without a network error. A status of 302 here fails a manual login but passes
    // when autologin is set.
    if (statusCode == 0 || statusCode == 200)
        return false;
    if (statusCode == 401)
        return true;
    return !m_autologin;
}

void SsoLoginRequest::onFailed()
{
    // An error that is already set is kept. Otherwise the custom code decides: 0 gives
    // UnknownError, 3 goes through toRequestError(), 6 gives CustomError.
    if (requestError() == NoError) {
        const int custom = customError();
        if (custom > 5)
            setRequestError(CustomError);
        else if (custom <= 0)
            setRequestError(UnknownError);
        else
            setRequestError(toRequestError(custom));
    }
    SimpleNet::JSONRequest::onFailed();
}

} // namespace ZelkoApp
