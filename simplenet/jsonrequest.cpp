/*
 * Sends JSON through the inherited request path and judges the answer by its parsed form. Both
 * requestJson() overloads store the body and content type, then call request(). The onFinished()
 * without arguments parses the response, rejects a missing one if it is required, and asks the
 * overload taking a document for the verdict.
 */
#include "jsonrequest.h"

namespace SimpleNet {

JSONRequest::JSONRequest(QObject *parent)
    : Request(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

JSONRequest::JSONRequest(QNetworkAccessManager *network, QObject *parent)
    : Request(network, parent)
{
}

QJsonDocument JSONRequest::document() const
{
    return QJsonDocument::fromJson(response());
}

bool JSONRequest::requestJson(const QJsonObject &object)
{
    setPayload(QJsonDocument(object).toJson(QJsonDocument::Compact));
    setContentType(QStringLiteral("application/json"));
    return request();
}

bool JSONRequest::requestJson(const QJsonArray &array)
{
    setPayload(QJsonDocument(array).toJson(QJsonDocument::Compact));
    setContentType(QStringLiteral("application/json"));
    return request();
}

bool JSONRequest::onFinished(const QJsonDocument &)
{
    return true;
}

void JSONRequest::onFinished()
{
    const QJsonDocument parsed = document();
    const bool empty = parsed.isNull() || (parsed.isObject() && parsed.object().isEmpty())
        || (parsed.isArray() && parsed.array().isEmpty());
    if (empty && responseRequired()) {
        setRequestError(NoResponse);
        onFailed();
        return;
    }
    if (onFinished(parsed)) {
        Request::onFinished();
        return;
    }
    // An error that the subclass set before it returned false is kept.
    if (requestError() == NoError)
        setRequestError(UnknownError);
    onFailed();
}

} // namespace SimpleNet
