/*
 * Keeps the state of a compression job and publishes each change, while the operations themselves
 * only answer false. The setters share one pattern: ignore an equal value, store a new one, then
 * emit. onError() is where a failure comes in; it updates the three error properties, emits
 * error() and logs the failure.
 */
#include "nativecompression.h"

#include <QDebug>
#include <QMetaEnum>

namespace PlatformTools {

NativeCompression::NativeCompression(QObject *parent)
    : QObject(parent)
{
    // Registered under the full name that the error() signal uses, so the type can travel through
    // queued connections. Doing it again for each object is harmless.
    qRegisterMetaType<ErrorType>("PlatformTools::NativeCompression::ErrorType");
}

NativeCompression::NativeCompression(const QString &path, QObject *parent)
    : NativeCompression(parent)
{
    // Virtual calls made during construction stop at this class, so the onPathChanged() that runs
    // here is the empty base version, not a subclass's. An empty path equals the initial one and
    // returns at once.
    setPath(path);
}

NativeCompression::~NativeCompression() = default;

void NativeCompression::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void NativeCompression::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void NativeCompression::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
    // Called after the signal, so slots connected directly have run before the hook starts.
    onPathChanged();
}

void NativeCompression::setErrorType(ErrorType type)
{
    if (m_errorType == type)
        return;
    m_errorType = type;
    emit errorTypeChanged();
}

void NativeCompression::setErrorCode(int code)
{
    if (m_errorCode == code)
        return;
    m_errorCode = code;
    emit errorCodeChanged();
}

void NativeCompression::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void NativeCompression::resetErrors()
{
    // DefinedError with code 0 is the resting state, since 0 is NoError in the Error enum.
    m_errorType = DefinedError;
    m_errorCode = 0;
    m_errorMessage.clear();
}

bool NativeCompression::reload() { return false; }

bool NativeCompression::compress(const QString &, CompressionMethod, const QString &)
{
    qWarning() << "NativeCompression" << this << "compress not implemented";
    return false;
}

bool NativeCompression::uncompress(const QString &, CompressionMethod, const QString &) { return false; }

void NativeCompression::onPathChanged() {}

void NativeCompression::onError(ErrorType type, int code, const QString &message)
{
    // The properties are set before error() is emitted, so a slot that reads them finds the same
    // type, code and message as its arguments.
    setErrorType(type);
    setErrorCode(code);
    setErrorMessage(message);
    emit error(type, code, message);
    const char *typeName = QMetaEnum::fromType<ErrorType>().valueToKey(type);
    // Native codes come from outside the Error enum, so the plain number is logged. Defined codes
    // are looked up by name: code 1 is logged as EmptyPath.
    if (type == NativeError) {
        qWarning() << "NativeCompression" << this << "received native error:" << typeName << code << message;
    } else {
        const char *codeName = QMetaEnum::fromType<Error>().valueToKey(code);
        qWarning() << "NativeCompression" << this << "received defined error:" << typeName << codeName << message;
    }
}

void NativeCompression::onFinished() {}
void NativeCompression::onFailed() {}
void NativeCompression::onDone() {}

} // namespace PlatformTools
