#pragma once

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

namespace Tamo::MobileComponents {

// Sends the reachability HEAD request. Lives on the probe thread; every slot runs there.
class ApiNetworkStatusWorker : public QObject
{
    Q_OBJECT
public:
    explicit ApiNetworkStatusWorker(const QUrl &url, QObject *parent = nullptr);
    ~ApiNetworkStatusWorker() override;

    // Safe to read from any thread.
    bool hasFinished() const { return m_succeeded.loadAcquire() != 0; }
    // The run whose result was last reported (0 before any); safe to read from any thread.
    int reportedRun() const { return m_reported.loadAcquire(); }

public slots:
    void init();
    void run(int run, const QUrl &url);
    void reset();
    void quit();
    void onFinished();

signals:
    void finished(bool success, int run);

private:
    QUrl m_url;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    int m_run = 0;
    QAtomicInt m_succeeded{0};
    QAtomicInt m_reported{0};
};

// Whether the configured server answers a HEAD request; the verdict is kept with the time of the check.
class ApiNetworkStatus : public QObject
{
    Q_OBJECT
public:
    enum Status { Unknown = 0, Online = 1, Offline = 2, OnCooldown = 4 };
    Q_ENUM(Status)

    explicit ApiNetworkStatus(QObject *parent = nullptr);
    ~ApiNetworkStatus() override;

    Status status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool enabled() const { return m_enabled; }
    QUrl url() const { return m_url; }
    int timeout() const { return m_timeout; }
    bool isKnown() const { return m_status != Unknown; }

    void setEnabled(bool enabled);
    void setTimeout(int seconds);
    void setUrl(const QUrl &url);

    Status isOnline(bool wait);
    Status check();
    Status check(int offlineCooldown, int onlineCooldown);
    Status checkAndWait();
    Status checkAndWait(int offlineCooldown, int onlineCooldown);

    bool isOnCooldown(int seconds) const;
    bool request();
    void setBusy(bool busy);
    void setStatus(Status status);
    void reset();
    void createWorker();
    void destroyWorker();

    // Longest wait for the probe thread when the object goes away or the application quits.
    static constexpr int ShutdownWaitMs = 3000;

public slots:
    void onTimeout();
    void onWorkerFinished(bool success, int run);

signals:
    void busyChanged(bool busy);
    void statusChanged();
    void enabledChanged();
    void urlChanged();
    void timeoutChanged();
    void isOnlineChanged();
    void finished();

    void initWorker();
    void runWorker(int run, const QUrl &url);
    void resetWorker();
    void quitWorker();

private:
    void startProbe();
    void noteCheck();
    bool onCooldownFor(Status status, int offlineCooldown, int onlineCooldown) const;
    void takeStatus(Status status);
    void shutdown();

    bool m_busy = false;
    bool m_enabled = false;
    QUrl m_url;
    Status m_status = Unknown;
    int m_onlineCooldown = 30;
    int m_offlineCooldown = 3;
    int m_timeout = 30;
    QTimer *m_guard;
    QThread *m_thread;
    ApiNetworkStatusWorker *m_worker = nullptr;
    // Monotonic, so a change of the wall clock neither prolongs nor ends a cool-down.
    QElapsedTimer m_lastCheck;
    // Every probe start gets a new number; results of superseded runs are dropped.
    int m_run = 0;
};

} // namespace Tamo::MobileComponents
