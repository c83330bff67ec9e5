/*
 * Provides the default behaviour of the objects that can take part in a request: a process-wide
 * observer, chained settings, a reply factory and an error handler. The defaults are mostly
 * neutral, so a subclass overrides just the step it cares about. The request is passed into the
 * calls and not stored here; control comes from the request and goes back to it through its own
 * methods.
 */
#include "linkedobject.h"
#include "requesthooks.h"

#include "request.h"

#include <QNetworkAccessManager>

namespace SimpleNet {

namespace {
GlobalRequestHandler *s_instance = nullptr;
}

// ---- global request handler ----

GlobalRequestHandler::GlobalRequestHandler(QObject *parent)
    : QObject(parent)
{
}

GlobalRequestHandler::~GlobalRequestHandler()
{
    // Only the registered handler clears the pointer. Deleting one that was replaced earlier must
    // leave its successor in place.
    if (s_instance == this)
        s_instance = nullptr;
}

void GlobalRequestHandler::setInstance(GlobalRequestHandler *handler)
{
    s_instance = handler;
}

GlobalRequestHandler *GlobalRequestHandler::instance()
{
    return s_instance;
}

void GlobalRequestHandler::init(Request *request)
{
    if (s_instance)
        s_instance->initRequest(request);
}

void GlobalRequestHandler::destroy(Request *request)
{
    if (s_instance)
        s_instance->destroyRequest(request);
}

void GlobalRequestHandler::initRequest(Request *) {}
void GlobalRequestHandler::destroyRequest(Request *) {}

// ---- request settings ----

RequestSettings::RequestSettings(QObject *parent)
    : QObject(parent)
{
}

void RequestSettings::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void RequestSettings::setSettings(RequestSettings *settings)
{
    setLinkedObject(this, m_settings, m_settingsLink, settings, &RequestSettings::settingsChanged);
}

bool RequestSettings::setupRequest(Request *request, QNetworkRequest *networkRequest, RequestSettings *caller)
{
    // Ready is false by default, so a settings object answers false until setReady(true). One
    // unready link further down gives the same answer to the callers above it.
    if (!m_ready || !request || !networkRequest)
        return false;
    // Without a caller the request applies its own options and its answer is final. With a caller
    // the call moves down the chain, and the last link answers true. The chain must not form a
    // loop, or this would recurse without end.
    if (!caller)
        return request->setupRequest(networkRequest);
    if (m_settings)
        return m_settings->setupRequest(request, networkRequest, this);
    return true;
}

// ---- reply factory ----

ReplyFactory::ReplyFactory(QObject *parent)
    : QObject(parent)
{
}

QNetworkReply *ReplyFactory::create(Request *request, const QNetworkRequest *networkRequest)
{
    // Goes through the virtual three-argument version, so overriding that one covers both calls.
    return create(request, networkRequest, QByteArray());
}

QNetworkReply *ReplyFactory::create(Request *request, const QNetworkRequest *networkRequest, const QByteArray &body)
{
    if (!request || !networkRequest || !request->network())
        return nullptr;
    switch (request->requestType()) {
    case Request::Get: return request->network()->get(*networkRequest);
    case Request::Post: return request->network()->post(*networkRequest, body);
    default: return nullptr;
    }
}

// ---- error handler ----

RequestErrorHandler::RequestErrorHandler(QObject *parent)
    : QObject(parent)
{
}

RequestErrorHandler::HandlerResult RequestErrorHandler::handle(Request *, bool, bool)
{
    return None;
}

// This and the methods below open the request's protected steps to handler subclasses. A null
// request is ignored, and the check methods answer false for it.
void RequestErrorHandler::setBusy(Request *request, bool busy)
{
    if (request)
        request->setBusy(busy);
}

void RequestErrorHandler::releaseReply(Request *request)
{
    if (request)
        request->releaseReply();
}

bool RequestErrorHandler::checkRequestHandler(Request *request)
{
    return request ? request->checkRequestHandler() : false;
}

bool RequestErrorHandler::checkRequestFailed(Request *request)
{
    return request ? request->checkRequestFailed() : false;
}

bool RequestErrorHandler::checkRequestAborted(Request *request)
{
    return request ? request->checkRequestAborted() : false;
}

void RequestErrorHandler::finishRequest(Request *request)
{
    if (request)
        request->finishRequest();
}

void RequestErrorHandler::failRequest(Request *request)
{
    if (request)
        request->failRequest();
}

void RequestErrorHandler::cleanupRequest(Request *request)
{
    if (request)
        request->cleanupRequest();
}

} // namespace SimpleNet
