/*
 * Probes a server with HEAD requests on a thread of its own and keeps the verdict and the time of
 * the check. request() gives each run a number and posts it to the worker, which stores the
 * outcome in two atomics and also reports it by a queued signal. onWorkerFinished() takes the
 * signal, onTimeout() steps in when it is late, and checkAndWait() polls the atomics instead. The
 * run number ties these paths together, so an outdated result is recognised.
 */
#include "apinetworkstatus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace Tamo::MobileComponents {

ApiNetworkStatusWorker::ApiNetworkStatusWorker(const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_url(url)
{
}

ApiNetworkStatusWorker::~ApiNetworkStatusWorker() = default;

void ApiNetworkStatusWorker::init()
{
    // Called through a queued signal, so the manager is created on the probe thread, where it has
    // to live to be used; run() calls this again at no cost.
    if (m_network)
        return;
    // A manager of its own: no cookies, no cache, no request hooks of the application; only the
    // application proxy applies. Redirects are not followed, so a redirect answer counts as reached.
    m_network = new QNetworkAccessManager(this);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void ApiNetworkStatusWorker::run(int run, const QUrl &url)
{
    init();
    reset();
    m_run = run;
    if (url.isValid())
        m_url = url;
    QNetworkReply *reply = m_network->head(QNetworkRequest(m_url));
    reply->setParent(this);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &ApiNetworkStatusWorker::onFinished);
}

void ApiNetworkStatusWorker::onFinished()
{
    auto reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply)
        return;
    // A cancelled probe reports nothing.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return;
    const bool success = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    // The flag is stored before the run number, and readers load them in the reverse order:
    // whoever sees this run's number also sees its flag.
    m_succeeded.storeRelease(success ? 1 : 0);
    m_reported.storeRelease(m_run);
    emit finished(success, m_run);
}

void ApiNetworkStatusWorker::quit()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void ApiNetworkStatusWorker::reset()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Forgotten and disconnected before abort(), which emits finished() before it returns;
        // otherwise onFinished() would be called for a dropped reply.
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_succeeded.storeRelease(0);
}

ApiNetworkStatus::ApiNetworkStatus(QObject *parent)
    : QObject(parent)
    , m_guard(new QTimer(this))
    , m_thread(new QThread(this))
{
    m_thread->setObjectName(QStringLiteral("ApiNetworkStatus"));
    m_guard->setSingleShot(true);
    connect(m_guard, &QTimer::timeout, this, &ApiNetworkStatus::onTimeout, Qt::DirectConnection);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ApiNetworkStatus::shutdown);
}

ApiNetworkStatus::~ApiNetworkStatus()
{
    shutdown();
}

void ApiNetworkStatus::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void ApiNetworkStatus::setTimeout(int seconds)
{
    if (m_timeout == seconds)
        return;
    m_timeout = seconds;
    emit timeoutChanged();
}

void ApiNetworkStatus::setUrl(const QUrl &url)
{
    if (m_url != url) {
        m_url = url;
        emit urlChanged();
    }
    if (m_enabled)
        startProbe();
}

ApiNetworkStatus::Status ApiNetworkStatus::isOnline(bool wait)
{
    // Without a verdict there is no probe from here; the first one has to come from setUrl(),
    // check() or checkAndWait().
    if (m_status == Unknown)
        return Unknown;
    if (m_busy)
        return m_status;
    if (!wait)
        return check(m_offlineCooldown, m_onlineCooldown);
    if (onCooldownFor(m_status, m_offlineCooldown, m_onlineCooldown))
        return m_status;
    return checkAndWait();
}

ApiNetworkStatus::Status ApiNetworkStatus::check()
{
    const Status before = m_status;
    if (m_enabled)
        startProbe();
    return before;
}

ApiNetworkStatus::Status ApiNetworkStatus::check(int offlineCooldown, int onlineCooldown)
{
    const Status before = m_status;
    if (!m_enabled || (isKnown() && onCooldownFor(m_status, offlineCooldown, onlineCooldown)))
        return before;
    startProbe();
    return before;
}

ApiNetworkStatus::Status ApiNetworkStatus::checkAndWait()
{
    if (!m_enabled || !request())
        return m_status;
    // This run supersedes a probe that was running without waiting.
    m_guard->stop();
    setBusy(true);
    const int run = m_run;
    QDeadlineTimer deadline(qint64(m_timeout) * 1000);
    // Polls the atomics because the worker's queued signal cannot be delivered while this thread
    // is blocked here. With the default time-out the loop gives up after 30000 ms.
    while (m_worker->reportedRun() != run && !deadline.hasExpired())
        QThread::msleep(5);
    const bool success = m_worker->reportedRun() == run && m_worker->hasFinished();
    if (!success)
        emit quitWorker();
    // The queued report of this run has been taken here already.
    ++m_run;
    emit resetWorker();
    noteCheck();
    setBusy(false);
    takeStatus(success ? Online : Offline);
    return m_status;
}

ApiNetworkStatus::Status ApiNetworkStatus::checkAndWait(int offlineCooldown, int onlineCooldown)
{
    if (isKnown() && onCooldownFor(m_status, offlineCooldown, onlineCooldown))
        return m_status;
    return checkAndWait();
}

bool ApiNetworkStatus::isOnCooldown(int seconds) const
{
    return m_lastCheck.isValid() && m_lastCheck.elapsed() < qint64(seconds) * 1000;
}

bool ApiNetworkStatus::onCooldownFor(Status status, int offlineCooldown, int onlineCooldown) const
{
    // With the defaults of 30 and 3 seconds, ten seconds after a check an Online verdict still
    // stands (10000 < 30000), while an Offline one is due for a new probe (10000 is not below
    // 3000).
    return isOnCooldown(status == Online ? onlineCooldown : offlineCooldown);
}

bool ApiNetworkStatus::request()
{
    if (m_busy)
        emit quitWorker();
    if (!m_url.isValid())
        return false;
    if (!m_thread->isRunning()) {
        m_thread->start(QThread::InheritPriority);
        // setPriority() acts only on a running thread, so it follows start().
        m_thread->setPriority(QThread::HighPriority);
    }
    createWorker();
    emit runWorker(++m_run, m_url);
    return true;
}

void ApiNetworkStatus::startProbe()
{
    if (!request())
        return;
    setBusy(true);
    // With 30 seconds the guard fires after 31500 ms, a little later than the 30000 ms that
    // checkAndWait() allows.
    m_guard->setInterval(m_timeout * 1050);
    m_guard->start();
}

void ApiNetworkStatus::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void ApiNetworkStatus::setStatus(Status status)
{
    // No check time is noted, so a cool-down still counts from the last probe.
    takeStatus(status);
}

void ApiNetworkStatus::takeStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
    emit isOnlineChanged();
}

void ApiNetworkStatus::reset()
{
    // The verdict stays, but no cool-down applies until the next check has been noted.
    m_lastCheck.invalidate();
}

void ApiNetworkStatus::noteCheck()
{
    m_lastCheck.start();
}

void ApiNetworkStatus::createWorker()
{
    if (m_worker)
        return;
    // Made without a parent, because an object with a parent cannot be moved to another thread.
    m_worker = new ApiNetworkStatusWorker(m_url);
    m_worker->moveToThread(m_thread);
    connect(this, &ApiNetworkStatus::initWorker, m_worker, &ApiNetworkStatusWorker::init, Qt::QueuedConnection);
    connect(this, &ApiNetworkStatus::runWorker, m_worker, &ApiNetworkStatusWorker::run, Qt::QueuedConnection);
    connect(this, &ApiNetworkStatus::resetWorker, m_worker, &ApiNetworkStatusWorker::reset, Qt::QueuedConnection);
    connect(this, &ApiNetworkStatus::quitWorker, m_worker, &ApiNetworkStatusWorker::quit, Qt::QueuedConnection);
    connect(m_worker, &ApiNetworkStatusWorker::finished, this, &ApiNetworkStatus::onWorkerFinished,
            Qt::QueuedConnection);
    emit initWorker();
}

void ApiNetworkStatus::destroyWorker()
{
    if (!m_worker)
        return;
    ApiNetworkStatusWorker *worker = m_worker;
    m_worker = nullptr;
    disconnect(this, nullptr, worker, nullptr);
    disconnect(worker, nullptr, this, nullptr);
    // The worker, its manager and its reply belong to the probe thread and are deleted there.
    if (m_thread->isRunning())
        worker->deleteLater();
    else
        delete worker;
}

void ApiNetworkStatus::onWorkerFinished(bool success, int run)
{
    // A result of a run that a later start has superseded is stale.
    if (run != m_run)
        return;
    // After a time-out the guard is inactive and onTimeout() has already done these steps for this
    // run.
    if (m_guard->isActive()) {
        m_guard->stop();
        noteCheck();
        setBusy(false);
    }
    // A late result after a time-out is taken too. The probe thread keeps running, so a check that
    // a handler of this result forces is served at once.
    takeStatus(success ? Online : Offline);
    emit finished();
}

void ApiNetworkStatus::onTimeout()
{
    setBusy(false);
    // The result may be stored while its signal still waits in the queue, so the atomics are asked
    // first. The run number stays the same, which lets a late report of this run correct the
    // verdict and emit finished() again.
    const bool success = m_worker && m_worker->reportedRun() == m_run && m_worker->hasFinished();
    if (!success)
        emit quitWorker();
    emit resetWorker();
    noteCheck();
    takeStatus(success ? Online : Offline);
    emit finished();
}

void ApiNetworkStatus::shutdown()
{
    m_guard->stop();
    // The worker goes first: its deleteLater() needs the thread to be still running so that it is
    // deleted there.
    destroyWorker();
    if (!m_thread->isRunning())
        return;
    m_thread->quit();
    if (m_thread->wait(ShutdownWaitMs))
        return;
    // A thread still busy after the wait must not be destroyed while it runs: leave it to end on its own.
    qWarning("ApiNetworkStatus probe thread did not stop in time");
    QThread *thread = m_thread;
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The other methods use m_thread without a null test, and a second shutdown(), as from the
    // destructor, then finds a thread that is not running and returns at once.
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("ApiNetworkStatus"));
}

} // namespace Tamo::MobileComponents
