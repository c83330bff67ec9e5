/*
 * Declares two layers of grouping for network requests: one class holds requests, the other holds
 * such groups, and both offer one busy flag, status, progress value and set of outcome counts for
 * what they hold. Callers fill a group, start it with request() or restart() and then listen to
 * signals, which exist for single members as well as for the whole. The state is private and read
 * through getters, while virtual hooks let a subclass act on outcomes. Both classes can be built
 * from C++ or by the QML engine through QQmlParserStatus.
 */
#pragma once

#include "request.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

// Stands before the namespace opens: inside it, this line would declare a new type
// SimpleNet::QNetworkAccessManager instead of naming Qt's class.
class QNetworkAccessManager;

namespace SimpleNet {

// Runs a list of requests as one group: starts them together, counts how they end, averages their
// progress, can time members out and abort the group when a required member fails.
class RequestManager : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool autoremove READ autoremove WRITE setAutoremove NOTIFY autoremoveChanged)
    Q_PROPERTY(bool autodestroy READ autodestroy WRITE setAutodestroy NOTIFY autodestroyChanged)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestsChanged)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY doneCountChanged)
    Q_PROPERTY(int finishedCount READ finishedCount NOTIFY finishedCountChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY failedCountChanged)
    Q_PROPERTY(int abortedCount READ abortedCount NOTIFY abortedCountChanged)
public:
    // Q_ENUM makes these names and values readable from QML. RequestManagerCollection has no enum
    // of its own and reports its state with this one, so a value added here becomes a possible
    // state of both classes.
    enum Status { Idle = 0, Running = 1, Finished = 2, Failed = 3, Aborted = 4 };
    Q_ENUM(Status)

    explicit RequestManager(QObject *parent = nullptr);
    // A bare nullptr as the single argument fits both constructors and does not compile; cast it
    // to the pointer type that is meant.
    explicit RequestManager(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~RequestManager() override;

    QNetworkAccessManager *network() const { return m_network; }
    void setNetwork(QNetworkAccessManager *network);
    bool isBusy() const { return m_busy; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    bool autoremove() const { return m_autoremove; }
    void setAutoremove(bool autoremove);
    bool autodestroy() const { return m_autodestroy; }
    void setAutodestroy(bool autodestroy);
    // Counts the members still listed. Once autoremove has taken 2 of 5 out, this gives 3 while
    // runSize() still gives 5, so a share of the run must be worked out with runSize().
    int requestCount() const { return m_requests.size(); }
    // Returned by value: members that join or leave later do not change the caller's list, so it
    // can be walked while the group shrinks. The pointers lead to the group's own members, not to
    // copies of them.
    QList<Request *> requests() const { return m_requests; }
    int doneCount() const { return m_doneCount; }
    int finishedCount() const { return m_finishedCount; }
    int failedCount() const { return m_failedCount; }
    int abortedCount() const { return m_abortedCount; }

    // The QML engine calls this before it sets the properties and componentComplete() after it has
    // set them. An object built in C++ gets neither call unless the caller makes it.
    void classBegin() override;
    void componentComplete() override;

public slots:
    // Slots and signals spell their types out with the namespace because moc records the signature
    // as written, and string-based connects and QML look it up by that text.
    virtual bool addRequest(SimpleNet::Request *request);
    virtual int indexOfRequest(SimpleNet::Request *request) const;
    virtual bool removeRequest(SimpleNet::Request *request);
    // The literal 0 picks this overload, not the pointer one. A connect by member pointer needs
    // qOverload to say which of the two is meant.
    virtual bool removeRequest(int index);
    virtual bool removeAllRequests();
    bool request();
    bool restart();
    void abort();
    void reset();

signals:
    void networkChanged();
    void busyChanged(bool busy);
    void nameChanged();
    void statusChanged(SimpleNet::RequestManager::Status status);
    void progressChanged(int progress);
    void autoremoveChanged();
    void autodestroyChanged();
    void requestsChanged();
    void doneCountChanged(int doneCount);
    void finishedCountChanged(int finishedCount);
    void failedCountChanged(int failedCount);
    void abortedCountChanged(int abortedCount);
    void requestDone(SimpleNet::Request *request);
    void requestFinished(SimpleNet::Request *request);
    void requestFailed(SimpleNet::Request *request);
    void requestAborted(SimpleNet::Request *request);
    void done();
    void finished();
    void failed();
    void aborted();

protected:
    // Hooks that take a Request concern one member, those without an argument the whole group. An
    // override replaces the handling done here unless it calls the base version as well.
    virtual void OnRequestFinished(Request *request);
    virtual void OnRequestFailed(Request *request);
    virtual void OnRequestAborted(Request *request);
    virtual void OnRequestDone(Request *request);
    virtual void onAdded(Request *request);
    virtual void onRemoved(Request *request);
    virtual void onDone();
    virtual void onFinished();
    virtual void onFailed();
    virtual void onAborted();
    virtual void abortRequests();
    virtual void destroyRequests();
    virtual void updateProgress();

    void setBusy(bool busy);
    void setStatus(Status status);
    void setProgress(int progress);
    void setDoneCount(int count);
    void setFinishedCount(int count);
    void setFailedCount(int count);
    void setAbortedCount(int count);
    // Members of the current run: those listed plus those autoremove took out.
    int runSize() const { return m_requests.size() + m_autoremoved; }

private:
    void zero();
    void detach(Request *request);

    // Becomes null by itself when the network manager is destroyed, so network() can return null
    // even after one was set.
    QPointer<QNetworkAccessManager> m_network;
    // Plain pointers: taking an entry out or destroying the list does not delete the request
    // behind it.
    QList<Request *> m_requests;
    bool m_busy = false;
    QString m_name;
    Status m_status = Idle;
    int m_progress = 0;
    bool m_autoremove = false;
    bool m_autodestroy = false;
    int m_doneCount = 0;
    int m_finishedCount = 0;
    int m_failedCount = 0;
    int m_abortedCount = 0;
    // Belongs to a single run. A value carried over from an earlier run would make runSize() too
    // large and so distort what is measured against it.
    int m_autoremoved = 0;
};

// The same for a list of request groups.
class RequestManagerCollection : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
public:
    explicit RequestManagerCollection(QObject *parent = nullptr);
    explicit RequestManagerCollection(QNetworkAccessManager *network, QObject *parent = nullptr);

    QNetworkAccessManager *network() const { return m_network; }
    void setNetwork(QNetworkAccessManager *network);
    // Of the state, just progress is a Q_PROPERTY in this class. QML bindings cannot read busy,
    // status or the counts, so these getters serve C++ callers; the slots and signals stay
    // reachable from QML.
    bool isBusy() const { return m_busy; }
    QString name() const { return m_name; }
    void setName(const QString &name);
    RequestManager::Status status() const { return m_status; }
    int progress() const { return m_progress; }
    bool autoremove() const { return m_autoremove; }
    void setAutoremove(bool autoremove);
    int finishedCount() const { return m_finishedCount; }
    int failedCount() const { return m_failedCount; }
    int abortedCount() const { return m_abortedCount; }
    QList<RequestManager *> managers() const { return m_managers; }

    void classBegin() override;
    void componentComplete() override;

public slots:
    virtual bool addManager(SimpleNet::RequestManager *manager);
    virtual int indexOfManager(SimpleNet::RequestManager *manager) const;
    virtual bool removeManager(SimpleNet::RequestManager *manager);
    virtual bool removeManager(int index);
    bool request();
    bool restart();
    void abort();
    void reset();

signals:
    void networkChanged();
    void busyChanged(bool busy);
    void nameChanged();
    void statusChanged(SimpleNet::RequestManager::Status status);
    void progressChanged(int progress);
    void autoremoveChanged();
    void finishedCountChanged(int finishedCount);
    void failedCountChanged(int failedCount);
    void abortedCountChanged(int abortedCount);
    void managerFinished(SimpleNet::RequestManager *manager);
    void managerFailed(SimpleNet::RequestManager *manager);
    void managerAborted(SimpleNet::RequestManager *manager);
    void managersChanged();
    void finished();
    void failed();
    void aborted();

protected:
    virtual void OnManagerFinished(RequestManager *manager);
    virtual void OnManagerFailed(RequestManager *manager);
    virtual void OnManagerAborted(RequestManager *manager);
    virtual void updateProgress();

private:
    void setBusy(bool busy);
    void setStatus(RequestManager::Status status);
    void setProgress(int progress);
    // One setter for several counters: the caller passes the member to change together with the
    // signal that announces it, such as m_failedCount with failedCountChanged. The two must belong
    // together, which the compiler cannot check.
    void count(int &counter, int value, void (RequestManagerCollection::*signal)(int));
    void abortManagers();
    void autoremoveManager(RequestManager *manager);
    void zero();

    QPointer<QNetworkAccessManager> m_network;
    QList<RequestManager *> m_managers;
    bool m_busy = false;
    QString m_name;
    RequestManager::Status m_status = RequestManager::Idle;
    int m_progress = 0;
    bool m_autoremove = false;
    int m_finishedCount = 0;
    int m_failedCount = 0;
    int m_abortedCount = 0;
    // Kept as a number of its own, whereas RequestManager works its run size out from the list and
    // the members removed from it.
    int m_runSize = 0;
};

} // namespace SimpleNet
