// The German texts of a request's status and errors.
#include "request.h"

#include <QCoreApplication>

namespace SimpleNet {

namespace {

// Must equal the literal context in the QT_TRANSLATE_NOOP calls below. The extraction tool reads
// literals from the source and cannot follow this constant, so the text is repeated there; if the
// two differ, the lookup finds nothing.
const char *const Context = "SimpleNet::Request";

// Looks the text up at the moment of the call, so a translator installed later affects the next
// call. Without a matching translation Qt returns the source text, which is why the German wording
// still appears.
QString translated(const char *text)
{
    return QCoreApplication::translate(Context, text);
}

// Returns the German source literal, not a translation; networkErrorMessage() passes it through
// translated(). The literals live as long as the program, so the pointer may be kept.
const char *networkErrorText(int error)
{
    // The parameter is a plain int, so values outside Qt's enum can arrive; they end in the
    // default, as does UnknownServerError, which has no case of its own.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Verbindung verweigert");
    case QNetworkReply::RemoteHostClosedError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Verbindung geschlossen");
    case QNetworkReply::HostNotFoundError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Host nicht gefunden");
    case QNetworkReply::TimeoutError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Timeout");
    case QNetworkReply::OperationCanceledError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Operation abgebrochen");
    case QNetworkReply::SslHandshakeFailedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "SSL-Austausch fehlgeschlagen");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Temporärer Netzwerkfehler");
    case QNetworkReply::NetworkSessionFailedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Netzwerksitzung fehlgeschlagen");
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Hintergrundanfrage nicht zulässig");
    case QNetworkReply::TooManyRedirectsError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Zu viele Weiterleitungen");
    case QNetworkReply::InsecureRedirectError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unsichere Weiterleitung");
    case QNetworkReply::UnknownNetworkError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Netzwerkfehler");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Proxy-Verbindung abgelehnt");
    case QNetworkReply::ProxyConnectionClosedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Proxy-Verbindung geschlossen");
    case QNetworkReply::ProxyNotFoundError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Proxy nicht gefunden");
    case QNetworkReply::ProxyTimeoutError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Proxy-Timeout");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Proxy-Authentifizierung erforderlich");
    case QNetworkReply::UnknownProxyError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Proxyfehler");
    case QNetworkReply::ContentAccessDenied: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhaltszugriff verweigert");
    case QNetworkReply::ContentOperationNotPermittedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhalt Operation nicht erlaubt");
    case QNetworkReply::ContentNotFoundError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhalt nicht gefunden");
    case QNetworkReply::AuthenticationRequiredError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Authentifizierung erforderlich");
    case QNetworkReply::ContentReSendError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhalt erneut gesendet");
    case QNetworkReply::ContentConflictError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhaltskonflikt");
    case QNetworkReply::ContentGoneError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Inhaltsfehler");
    case QNetworkReply::UnknownContentError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Inhaltsfehler");
    case QNetworkReply::ProtocolUnknownError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekanntes Protokoll");
    case QNetworkReply::ProtocolInvalidOperationError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Protokoll unzulässige Operation");
    case QNetworkReply::ProtocolFailure: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Protokollfehler");
    case QNetworkReply::InternalServerError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Interner Serverfehler");
    case QNetworkReply::OperationNotImplementedError:
        return QT_TRANSLATE_NOOP("SimpleNet::Request", "Operation nicht implementiert");
    case QNetworkReply::ServiceUnavailableError: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Service nicht verfügbar");
    default: return QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Serverfehler");
    }
}

} // namespace

// Describes the status passed in, not the request's current one, so a caller can ask for the text
// of a state the request is not in.
QString Request::statusMessage(int status) const
{
    switch (status) {
    case Idle: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Inaktiv"));
    // Waiting for child requests looks the same to the user as loading, hence one text for both.
    case Busy:
    case WaitingForChildren: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Daten werden geladen…"));
    case AboutToFinish: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Daten werden verarbeitet…"));
    case Finished: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Abgeschlossen"));
    case Failed: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Fehlgeschlagen"));
    case Aborted: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Abgebrochen"));
    default: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannt"));
    }
}

// Covers the request's own error kinds. For NetworkOrStatusCode it has just a general text; the
// three-argument error() goes past this method in that case to give the detail.
QString Request::requestErrorMessage(int error) const
{
    switch (error) {
    case NoError: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Kein Fehler aufgetreten"));
    case UnknownBehaviour: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekanntes Verhalten"));
    case NetworkOrStatusCode: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Netzwerkfehler"));
    case NoResponse: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Keine Antwort erhalten"));
    default: return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Fehler"));
    }
}

QString Request::networkErrorMessage(int error) const
{
    // Must be caught here, because networkErrorText() has no case for NoError and would call it an
    // unknown server error.
    if (error == QNetworkReply::NoError)
        return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Kein Fehler aufgetreten"));
    // The number is Qt's error code, not the HTTP status: HTTP 500 becomes InternalServerError and
    // reads "Interner Serverfehler (401)", while HTTP 401 reads "Authentifizierung erforderlich
    // (204)". The second arg() works on the text already filled in, so translations must not
    // contain place markers such as %1.
    return QStringLiteral("%1 (%2)").arg(translated(networkErrorText(error))).arg(error);
}

QString Request::statusCodeErrorMessage(int statuscode) const
{
    // Exactly 200 counts as success; any other value, 0 included, gets the general text.
    if (statuscode == 200)
        return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Kein Fehler aufgetreten"));
    return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Unbekannter Fehler"));
}

// Picks one text from three sources, the most specific cause first: the request's own error, then
// the network error, then the status code. With NoResponse, no network error and status 200 the
// result is "Keine Antwort erhalten", although the transfer itself went well.
QString Request::error(int requestError, int networkError, int statusCode) const
{
    // NetworkOrStatusCode merely says that the cause lies in the other two values, so it falls
    // through to them instead of giving its general text.
    if (requestError != NoError && requestError != NetworkOrStatusCode)
        return requestErrorMessage(requestError);
    // Comes before the status code because Qt also reports HTTP failures as network errors: a 503
    // gives "Service nicht verfügbar (403)" here, where the status branch would just say
    // "Unbekannter Fehler".
    if (networkError != QNetworkReply::NoError)
        return networkErrorMessage(networkError);
    // Zero is taken as no status at all and therefore not as an error.
    if (statusCode != 0 && statusCode != 200)
        return statusCodeErrorMessage(statusCode);
    return translated(QT_TRANSLATE_NOOP("SimpleNet::Request", "Kein Fehler"));
}

// Same choice of text, made from the values this request has stored.
QString Request::error() const
{
    return error(m_requestError, m_networkError, m_statusCode);
}

} // namespace SimpleNet
