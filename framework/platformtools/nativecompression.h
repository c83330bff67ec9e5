/*
 * Declares a job object whose progress is read through properties and whose real work is left to
 * virtual methods. A subclass overrides reload(), compress() and uncompress(), reports through the
 * public setters and onError(), and reacts in the protected hooks. The base class never moves
 * status or busy on its own.
 */
#pragma once

#include <QObject>
#include <QString>

namespace PlatformTools {

// Native archive compression; not available on the desktop, where every operation answers false.
class NativeCompression : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(ErrorType errorType READ errorType NOTIFY errorTypeChanged)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    // Status and the busy flag are stored apart and neither setter touches the other, so code that
    // sets Busy here has to call setBusy() as well.
    enum Status { Idle = 0, Busy = 1, Failed = 2, Finished = 3 };
    Q_ENUM(Status)
    enum ErrorType { DefinedError = 0, NativeError = 1 };
    // The type decides how errorCode is read: under DefinedError it is a value of Error, under
    // NativeError it is a number from the native side.
    Q_ENUM(ErrorType)
    enum CompressionMethod { None = 0, Zip = 1 };
    Q_ENUM(CompressionMethod)
    enum Error {
        NoError = 0,
        EmptyPath = 1,
        InvalidPath = 2,
        InvalidDestination = 3,
        InvalidCharset = 4,
        NoReadPermissions = 5,
        NoWritePermissions = 6
    };
    // Needed by onError(), which turns a code into its enumerator name through QMetaEnum for the
    // log.
    Q_ENUM(Error)

    explicit NativeCompression(QObject *parent = nullptr);
    NativeCompression(const QString &path, QObject *parent = nullptr);
    ~NativeCompression() override;

    bool busy() const { return m_busy; }
    Status status() const { return m_status; }
    QString path() const { return m_path; }
    ErrorType errorType() const { return m_errorType; }
    // A plain int rather than Error, because it also has to hold native codes that have no
    // enumerator.
    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }

    void setBusy(bool busy);
    void setStatus(Status status);
    void setPath(const QString &path);
    void setErrorType(ErrorType type);
    void setErrorCode(int code);
    void setErrorMessage(const QString &message);
    void resetErrors();

    virtual bool reload();
    // The bool is the only result given to the caller; false from the base version sets no error
    // property and emits no signal.
    virtual bool compress(const QString &path, CompressionMethod method, const QString &destination);
    virtual bool uncompress(const QString &path, CompressionMethod method, const QString &destination);

signals:
    void busyChanged();
    void statusChanged();
    void pathChanged();
    void errorTypeChanged();
    void errorCodeChanged();
    void errorMessageChanged();
    // The argument type is spelled with its full scope to match the name registered in the
    // constructor.
    void error(PlatformTools::NativeCompression::ErrorType type, int code, const QString &message);
    void finished();
    void failed();
    void done();

protected:
    virtual void onPathChanged();
    // An override that still wants the properties, the signal and the log entry has to call the
    // base version.
    virtual void onError(ErrorType type, int code, const QString &message);
    // This hook and the two below are empty and are not called by the base class, nor do they emit
    // finished(), failed() or done(); a subclass does both.
    virtual void onFinished();
    virtual void onFailed();
    virtual void onDone();

private:
    bool m_busy = false;
    Status m_status = Idle;
    QString m_path;
    ErrorType m_errorType = DefinedError;
    int m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace PlatformTools
