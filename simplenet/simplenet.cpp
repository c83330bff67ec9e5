/*
 * Makes the request classes creatable in QML under one module and the OAuth base types known to it
 * as property types.
 */
#include "simplenet.h"

#include <QOAuth2AuthorizationCodeFlow>
#include <QtQml>

namespace SimpleNet {

void registerTypes()
{
    const char *uri = "hollin.Mobile.SimpleNet";
    qmlRegisterType<Request>(uri, 1, 0, "Request");
    qmlRegisterType<FileDownload>(uri, 1, 0, "FileDownload");
    qmlRegisterType<RequestManager>(uri, 1, 0, "RequestManager");
    qmlRegisterType<RequestSettings>(uri, 1, 0, "RequestSettings");
    qmlRegisterType<ReplyFactory>(uri, 1, 0, "ReplyFactory");
    qmlRegisterAnonymousType<QAbstractOAuth>("", 1);
    qmlRegisterAnonymousType<QAbstractOAuth2>("", 1);
    qmlRegisterAnonymousType<QOAuth2AuthorizationCodeFlow>("", 1);
    qmlRegisterType<OAuthReplyFactory>(uri, 1, 0, "OAuthReplyFactory");
    // Has to stay last: a protected module accepts no further registrations, so a type added below
    // would be refused.
    qmlProtectModule(uri, 1);
}

} // namespace SimpleNet
