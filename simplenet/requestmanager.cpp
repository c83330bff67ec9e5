/*
 * Runs requests as a group, and groups as a collection, by starting the members together and
 * counting how they end. RequestManager listens to each member's done(), sorts it by status into a
 * counter and closes the run when the done count reaches the run size. RequestManagerCollection
 * listens to the finished, failed and aborted signals of its managers; the first failure or abort
 * during a run stops the rest. Both accept new members only while not busy, and both start only
 * from Idle, so a later run goes through restart() or reset(). Slots may change the lists during a
 * run, so loops that call members work on copies.
 */
#include "requestmanager.h"

#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml>

namespace SimpleNet {

RequestManager::RequestManager(QObject *parent)
    : QObject(parent)
{
}

RequestManager::RequestManager(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

RequestManager::~RequestManager()
{
    // Cut the links while the list still exists: the handler for destroyed() uses m_requests,
    // which is gone once this destructor is through. Members that are children of the manager are
    // deleted afterwards by QObject; others live on.
    for (Request *request : qAsConst(m_requests))
        disconnect(request, nullptr, this, nullptr);
}

void RequestManager::classBegin() {}

void RequestManager::componentComplete()
{
    // A network set through the constructor or setNetwork() wins over the engine's own. An object
    // without a QML engine keeps a null network.
    if (m_network)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        m_network = engine->networkAccessManager();
}

void RequestManager::setNetwork(QNetworkAccessManager *network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
}

void RequestManager::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void RequestManager::setAutoremove(bool autoremove)
{
    if (m_autoremove == autoremove)
        return;
    m_autoremove = autoremove;
    emit autoremoveChanged();
}

void RequestManager::setAutodestroy(bool autodestroy)
{
    if (m_autodestroy == autodestroy)
        return;
    m_autodestroy = autodestroy;
    emit autodestroyChanged();
}

// Like the other setters here, this stores first and emits only on a real change. Slots therefore
// read the new value, and two properties bound to each other do not keep triggering one another.
void RequestManager::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void RequestManager::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RequestManager::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

#define SIMPLENET_COUNTER(Setter, member, signal)                                                              \
    void RequestManager::Setter(int count)                                                                     \
    {                                                                                                          \
        if (member == count)                                                                                   \
            return;                                                                                            \
        member = count;                                                                                        \
        emit signal(count);                                                                                    \
    }

SIMPLENET_COUNTER(setDoneCount, m_doneCount, doneCountChanged)
SIMPLENET_COUNTER(setFinishedCount, m_finishedCount, finishedCountChanged)
SIMPLENET_COUNTER(setFailedCount, m_failedCount, failedCountChanged)
SIMPLENET_COUNTER(setAbortedCount, m_abortedCount, abortedCountChanged)

#undef SIMPLENET_COUNTER

// ---- members ----

bool RequestManager::addRequest(Request *request)
{
    // Refusing new members while busy keeps the run size from growing under the done count.
    // Refusing duplicates keeps a request from being connected, and so counted, twice.
    if (!request || m_busy || m_requests.contains(request))
        return false;
    if (!request->isReady() || request->isBusy() || request->status() != Request::Idle)
        return false;
    if (request->timeoutInterval() > 0) {
        // The timer is a child of the request, so it cannot outlive it. It starts now, at adding,
        // and the first done() removes it, so a request that ended in time is not aborted later.
        auto *timer = new QTimer(request);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, request, &Request::abort, Qt::DirectConnection);
        connect(request, &Request::done, timer, &QObject::deleteLater);
        timer->start(request->timeoutInterval());
    }
    connect(request, &Request::progressChanged, this, &RequestManager::updateProgress);
    connect(request, &Request::done, this, [this, request] { OnRequestDone(request); });
    // A member deleted while listed leaves the list without a dangling entry.
    connect(request, &QObject::destroyed, this, [this, request] {
        // Only the address is compared here. By the time destroyed() is emitted the Request part
        // is already gone, so the pointer must not be used to call anything.
        if (m_requests.removeAll(request) > 0)
            emit requestsChanged();
    });
    m_requests.append(request);
    onAdded(request);
    emit requestsChanged();
    return true;
}

int RequestManager::indexOfRequest(Request *request) const
{
    return request ? m_requests.indexOf(request) : -1;
}

void RequestManager::detach(Request *request)
{
    // Drops the links for progress, done and destroyed in one go, so nothing the request does
    // later can change this manager's counters.
    disconnect(request, nullptr, this, nullptr);
}

bool RequestManager::removeRequest(Request *request)
{
    if (!request)
        return false;
    detach(request);
    if (!m_requests.removeOne(request))
        return false;
    onRemoved(request);
    emit requestsChanged();
    return true;
}

bool RequestManager::removeRequest(int index)
{
    if (index < 0 || index >= m_requests.size())
        return false;
    return removeRequest(m_requests.at(index));
}

bool RequestManager::removeAllRequests()
{
    return false;
}

void RequestManager::onAdded(Request *) {}

void RequestManager::onRemoved(Request *request)
{
    // Only members that are children of the manager are deleted. Removal can happen inside the
    // request's own done() signal, so the deletion has to wait for the event loop; a direct delete
    // would destroy an object that is still emitting.
    if (request && request->parent() == this)
        request->deleteLater();
}

// ---- the run ----

bool RequestManager::request()
{
    if (m_busy || m_status != Idle || m_requests.isEmpty())
        return false;
    // Set before the first send, so that slots running during the start can neither add members
    // nor start a second run.
    setBusy(true);
    m_autoremoved = 0;
    int started = 0;
    QList<Request *> refused;
    const QList<Request *> members = m_requests;
    for (Request *member : members) {
        // A slot triggered by an earlier member may have removed this one, and possibly deleted
        // it, so it is looked up in the live list before use.
        if (!m_requests.contains(member))
            continue;
        // A member that is already being sent or has not been reset cannot join the run. The whole
        // group is then aborted, including members started a moment ago.
        if (member->isBusy() || member->status() != Request::Idle) {
            onAborted();
            setBusy(false);
            return false;
        }
        if (member->request()) {
            ++started;
            continue;
        }
        refused.append(member);
        if (member->required())
            onFailed();
    }
    // Nothing was sent, so no done() can be expected. The refused members are not counted, and
    // Running is not entered.
    if (started == 0) {
        setBusy(false);
        return false;
    }
    setStatus(Running);
    // A member that refused to start will never be done by itself: it counts as done and failed now,
    // so the group still reaches done() when the started members end.
    for (Request *member : qAsConst(refused)) {
        // Slots on the signals below, or the last count, may have ended the run already. Example:
        // with three members and one refusal, the done count becomes 1 here and the two started
        // members bring it to 3.
        if (!m_busy)
            break;
        setFailedCount(m_failedCount + 1);
        emit requestFailed(member);
        setDoneCount(m_doneCount + 1);
        emit requestDone(member);
        if (m_doneCount == runSize())
            onDone();
    }
    return true;
}

void RequestManager::zero()
{
    // Idle is what lets request() start again, so the callers make sure that no run is active
    // before they come here.
    setStatus(Idle);
    setProgress(0);
    setDoneCount(0);
    setFinishedCount(0);
    setFailedCount(0);
    setAbortedCount(0);
    m_autoremoved = 0;
}

bool RequestManager::restart()
{
    if (m_busy)
        return false;
    // Both resets are needed before the new run: request() wants this manager at Idle, and it
    // wants the same of each member.
    zero();
    // Members that ended in the previous run are sent again from a clean state.
    for (Request *member : qAsConst(m_requests)) {
        if (!member->isBusy())
            member->reset();
    }
    return request();
}

void RequestManager::reset()
{
    if (m_busy)
        return;
    zero();
    destroyRequests();
}

void RequestManager::abort()
{
    // Does not end the run by itself. Each aborted member reports through done(), and the run
    // closes when the last one has been counted.
    onAborted();
}

void RequestManager::OnRequestDone(Request *request)
{
    // The outcome is counted before the done count, so finished() comes before done(). With three
    // members that all finish, the third raises both counts to 3; with one failure the finished
    // count stops at 2 and only done() follows.
    switch (request->status()) {
    case Request::Finished: OnRequestFinished(request); break;
    case Request::Failed: OnRequestFailed(request); break;
    case Request::Aborted: OnRequestAborted(request); break;
    default: break;
    }
    setDoneCount(m_doneCount + 1);
    emit requestDone(request);
    if (m_doneCount == runSize())
        onDone();
    // Comes last because the status is read again and the slots above still need the request.
    // Aborted members stay on the list, and the lookup covers a slot that has removed the request
    // already.
    if (m_autoremove && request->status() != Request::Aborted && m_requests.contains(request)) {
        if (removeRequest(request))
            ++m_autoremoved;
    }
}

void RequestManager::OnRequestFinished(Request *request)
{
    setFinishedCount(m_finishedCount + 1);
    emit requestFinished(request);
    if (m_finishedCount == runSize())
        onFinished();
}

void RequestManager::OnRequestFailed(Request *request)
{
    setFailedCount(m_failedCount + 1);
    emit requestFailed(request);
    // Only a required member takes the others down with it. If an optional one of three fails, the
    // other two still complete and the group ends through done() with a failed count of 1.
    if (request->required() && m_status == Running)
        onFailed();
}

void RequestManager::OnRequestAborted(Request *request)
{
    setAbortedCount(m_abortedCount + 1);
    emit requestAborted(request);
    if (request->required() && m_status == Running)
        onAborted();
}

void RequestManager::onDone()
{
    // Busy and status change before the signal, so a slot on done() can call restart(), which
    // refuses while busy. Finished means here that every member has ended, not that every one
    // succeeded; the counters show that.
    setBusy(false);
    setStatus(Finished);
    emit done();
    // Deletion must be deferred, because OnRequestDone() goes on using this object after the call
    // returns.
    if (m_autodestroy)
        deleteLater();
}

void RequestManager::onFinished()
{
    emit finished();
}

void RequestManager::onFailed()
{
    // The abort comes first, so members that end within the call are already counted when slots on
    // failed() run. The closing itself is left to onDone().
    abortRequests();
    emit failed();
}

void RequestManager::onAborted()
{
    abortRequests();
    emit aborted();
}

void RequestManager::abortRequests()
{
    // An abort can run slots that remove or delete other members, so the loop uses a copy and
    // checks each entry against the live list.
    const QList<Request *> members = m_requests;
    for (Request *member : members) {
        if (m_requests.contains(member))
            member->abort();
    }
}

void RequestManager::destroyRequests()
{
    const QList<Request *> members = m_requests;
    // The list is emptied first, so slots that run from here on find no members. Requests with
    // another parent are only disconnected and stay alive.
    m_requests.clear();
    for (Request *member : members) {
        detach(member);
        if (member->parent() == this)
            member->deleteLater();
    }
}

void RequestManager::updateProgress()
{
    // An empty list would divide by zero below. The mean is cut to a whole number: members at 100,
    // 0 and 0 give 33.
    if (m_requests.isEmpty())
        return;
    int sum = 0;
    for (Request *member : qAsConst(m_requests))
        sum += member->progress();
    setProgress(sum / m_requests.size());
}

// ---- collection ----

RequestManagerCollection::RequestManagerCollection(QObject *parent)
    : QObject(parent)
{
}

RequestManagerCollection::RequestManagerCollection(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

void RequestManagerCollection::classBegin() {}

void RequestManagerCollection::componentComplete()
{
    if (m_network)
        return;
    if (QQmlEngine *engine = qmlEngine(this))
        m_network = engine->networkAccessManager();
}

void RequestManagerCollection::setNetwork(QNetworkAccessManager *network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
}

void RequestManagerCollection::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void RequestManagerCollection::setAutoremove(bool autoremove)
{
    if (m_autoremove == autoremove)
        return;
    m_autoremove = autoremove;
    emit autoremoveChanged();
}

void RequestManagerCollection::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void RequestManagerCollection::setStatus(RequestManager::Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void RequestManagerCollection::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

// Serves the three counters; the caller passes the signal that belongs to the counter. Since emit
// expands to nothing, the last statement is a plain call through a member pointer.
void RequestManagerCollection::count(int &counter, int value, void (RequestManagerCollection::*signal)(int))
{
    if (counter == value)
        return;
    counter = value;
    emit(this->*signal)(value);
}

bool RequestManagerCollection::addManager(RequestManager *manager)
{
    // A manager without requests is turned away because its request() would refuse to start.
    if (!manager || m_busy || m_managers.contains(manager) || manager->requestCount() == 0)
        return false;
    connect(manager, &RequestManager::progressChanged, this, &RequestManagerCollection::updateProgress);
    connect(manager, &RequestManager::finished, this, [this, manager] { OnManagerFinished(manager); });
    connect(manager, &RequestManager::failed, this, [this, manager] { OnManagerFailed(manager); });
    connect(manager, &RequestManager::aborted, this, [this, manager] { OnManagerAborted(manager); });
    connect(manager, &QObject::destroyed, this, [this, manager] {
        // As with requests, the pointer serves only as an address here; the manager part of the
        // object no longer exists.
        if (m_managers.removeAll(manager) > 0)
            emit managersChanged();
    });
    m_managers.append(manager);
    emit managersChanged();
    return true;
}

int RequestManagerCollection::indexOfManager(RequestManager *manager) const
{
    return manager ? m_managers.indexOf(manager) : -1;
}

bool RequestManagerCollection::removeManager(RequestManager *manager)
{
    if (!manager)
        return false;
    disconnect(manager, nullptr, this, nullptr);
    if (!m_managers.removeOne(manager))
        return false;
    emit managersChanged();
    return true;
}

bool RequestManagerCollection::removeManager(int index)
{
    if (index < 0 || index >= m_managers.size())
        return false;
    return removeManager(m_managers.at(index));
}

void RequestManagerCollection::abortManagers()
{
    const QList<RequestManager *> managers = m_managers;
    for (RequestManager *manager : managers) {
        if (m_managers.contains(manager))
            manager->abort();
    }
}

bool RequestManagerCollection::request()
{
    if (m_busy || m_status != RequestManager::Idle || m_managers.isEmpty())
        return false;
    setBusy(true);
    // The size is fixed at the start because autoremove shortens the list during the run. With
    // three managers, the list holds two after the first has finished, but finished() must still
    // wait for a count of 3.
    m_runSize = m_managers.size();
    int started = 0;
    const QList<RequestManager *> managers = m_managers;
    for (RequestManager *manager : managers) {
        // A manager that is busy or not at Idle spoils the start. The status leaves Idle before
        // the abort, so aborts reported by managers already started do not end the run a second
        // time.
        if (manager->isBusy() || manager->status() != RequestManager::Idle) {
            setStatus(RequestManager::Aborted);
            abortManagers();
            setBusy(false);
            emit aborted();
            return false;
        }
        if (manager->request())
            ++started;
    }
    if (started == 0) {
        setBusy(false);
        return false;
    }
    setStatus(RequestManager::Running);
    return true;
}

void RequestManagerCollection::zero()
{
    setStatus(RequestManager::Idle);
    setProgress(0);
    count(m_finishedCount, 0, &RequestManagerCollection::finishedCountChanged);
    count(m_failedCount, 0, &RequestManagerCollection::failedCountChanged);
    count(m_abortedCount, 0, &RequestManagerCollection::abortedCountChanged);
}

bool RequestManagerCollection::restart()
{
    if (m_busy)
        return false;
    zero();
    return request();
}

void RequestManagerCollection::reset()
{
    if (m_busy)
        return;
    zero();
    const QList<RequestManager *> managers = m_managers;
    m_managers.clear();
    for (RequestManager *manager : managers) {
        disconnect(manager, nullptr, this, nullptr);
        if (manager->parent() == this)
            manager->deleteLater();
    }
}

void RequestManagerCollection::abort()
{
    // The status is set before the managers are aborted, because each of them reports back through
    // OnManagerAborted(), which ends the run only while it reads Running. Afterwards it stays
    // Aborted, so request() refuses until restart() or reset().
    setStatus(RequestManager::Aborted);
    abortManagers();
    setBusy(false);
    emit aborted();
}

void RequestManagerCollection::autoremoveManager(RequestManager *manager)
{
    if (!m_autoremove || !removeManager(manager))
        return;
    // Runs inside one of the manager's own signals, so the deletion is deferred. A manager with
    // another parent only leaves the collection.
    if (manager->parent() == this)
        manager->deleteLater();
}

void RequestManagerCollection::OnManagerFinished(RequestManager *manager)
{
    count(m_finishedCount, m_finishedCount + 1, &RequestManagerCollection::finishedCountChanged);
    emit managerFinished(manager);
    autoremoveManager(manager);
    // Comparing with m_runSize stays correct although autoremoveManager() may just have shortened
    // the list.
    if (m_status == RequestManager::Running && m_finishedCount == m_runSize) {
        setStatus(RequestManager::Finished);
        setBusy(false);
        emit finished();
    }
}

void RequestManagerCollection::OnManagerFailed(RequestManager *manager)
{
    count(m_failedCount, m_failedCount + 1, &RequestManagerCollection::failedCountChanged);
    emit managerFailed(manager);
    if (m_status == RequestManager::Running) {
        // Leaving Running first makes this the single end of the run: the aborts that follow are
        // still counted and signalled one by one, but they cannot emit aborted() for the
        // collection.
        setStatus(RequestManager::Failed);
        abortManagers();
        setBusy(false);
        emit failed();
    }
    autoremoveManager(manager);
}

void RequestManagerCollection::OnManagerAborted(RequestManager *manager)
{
    count(m_abortedCount, m_abortedCount + 1, &RequestManagerCollection::abortedCountChanged);
    emit managerAborted(manager);
    // Only the first abort during a run gets in here. Managers aborted as a result find the status
    // already changed and just add to the count.
    if (m_status == RequestManager::Running) {
        setStatus(RequestManager::Aborted);
        abortManagers();
        setBusy(false);
        emit aborted();
    }
    autoremoveManager(manager);
}

void RequestManagerCollection::updateProgress()
{
    if (m_managers.isEmpty())
        return;
    int sum = 0;
    for (RequestManager *manager : qAsConst(m_managers))
        sum += manager->progress();
    // Each manager weighs the same, whatever its number of requests: one with ten requests at 50
    // and one with a single request at 100 give 75.
    setProgress(sum / m_managers.size());
}

} // namespace SimpleNet
