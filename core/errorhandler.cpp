/*
 * Keeps error sources by id and turns a reported error into the error signal with its message and
 * tag. Both slots end in route(), which returns false after a warning when the source or message
 * is unknown.
 */
#include "errorhandler.h"

#include <QDebug>

namespace ZelkoApp {

ErrorHandler *ErrorHandler::s_instance = nullptr;

ErrorHandler::ErrorHandler(QObject *parent)
    : QObject(parent)
{
    // The handler constructed last is the one that registerSource() and instance() use.
    s_instance = this;
}

ErrorHandler *ErrorHandler::instance() { return s_instance; }

bool ErrorHandler::registerSource(const ErrorSource &source)
{
    if (!s_instance) {
        qCritical("ErrorHandler no instance available, couldn't add source");
        return false;
    }
    return s_instance->add(source);
}

bool ErrorHandler::add(const ErrorSource &source)
{
    if (source.id == 0)
        return false;
    // An id that is already registered has its source replaced, messages included.
    m_sources.insert(source.id, source);
    return true;
}

bool ErrorHandler::contains(int id) const { return m_sources.contains(id); }
ErrorSource ErrorHandler::get(int id) const { return m_sources.value(id); }
bool ErrorHandler::remove(int id) { return m_sources.remove(id) > 0; }

// The two slots differ only in the lookup key: for error 5 and code 404, handle() looks up message
// 5 and handleCode() message 404.
bool ErrorHandler::handle(int id, int error, int code) { return route(id, error, code, error); }
bool ErrorHandler::handleCode(int id, int error, int code) { return route(id, error, code, code); }

bool ErrorHandler::route(int id, int error, int code, int key)
{
    const auto it = m_sources.constFind(id);
    if (it == m_sources.constEnd()) {
        qWarning() << "ErrorHandler unknown id:\n\t" << sender() << id;
        return false;
    }
    // A missing key yields an empty entry, so it is treated like an empty message.
    const ErrorMessage entry = it->messages.value(key);
    if (entry.message.isEmpty()) {
        qWarning() << "ErrorHandler no message for error:\n\t" << sender() << it->name << "\n\t" << error << code;
        return false;
    }
    QString tag = entry.tag;
    if (tag.contains(QLatin1String("%1")))
        tag.replace(QLatin1String("%1"), QString::number(code));
    // The parameter error hides the signal of that name, hence this->.
    emit this->error(id, error, code, entry.message, tag);
    qCritical() << "ErrorHandler received error:\n\t" << sender() << "—" << error << code << "\n\t" << entry.message << tag;
    return true;
}

} // namespace ZelkoApp
