#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

// What the node peers of tests/peers have in common, for their drivers (OidcPeer, PublisherPeer,
// AnnotationPeer).

// One HTTP answer of a peer.
struct PeerResponse
{
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    QUrl location; // a redirect's target, resolved
};

// A peer's node process. The peer listens on free 127.0.0.1 ports, reports them in one JSON line on
// its standard output once it accepts connections, and ends with its standard input. Its standard
// error goes on to the test's, each line marked with the peer's name.
class PeerProcess
{
public:
    explicit PeerProcess(const QString &name);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Stops a running process, runs `node server.js arguments...` in folder, writes input to its
    // standard input and waits for the start line, at most timeoutMs by the clock. Returns the
    // line's object once every key of portKeys holds a port; otherwise an empty object, with the
    // reason in error and the process stopped.
    QJsonObject start(const QString &folder, const QStringList &arguments, const QStringList &portKeys,
                      QString *error = nullptr, const QByteArray &input = QByteArray(), int timeoutMs = 60000);
    // Closes the standard input and waits for the end; terminates or kills a peer that stays.
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

private:
    void forwardErrors(bool all);

    QString m_name;
    std::unique_ptr<QProcess> m_process; // a fresh one each start: a closed write channel stays closed
    QByteArray m_errorLine; // the unfinished last line of standard error
    QByteArray m_startErrors; // standard error up to the start line, for the reason of a failed start
    bool m_starting = false;
};

// HTTP to a peer, without a proxy and without following redirects, and the control paths under
// /__peer/ that every node peer serves at its control address (base).
class PeerClient
{
public:
    PeerClient();

    QNetworkAccessManager &network() { return m_network; }

    // One HTTP exchange without following redirects; waits up to timeoutMs.
    PeerResponse send(const QByteArray &method, const QUrl &url, const QByteArray &body = QByteArray(),
                      const QByteArray &contentType = QByteArray(), int timeoutMs = 10000);
    // A control request to path without a body, or with body as compact JSON.
    PeerResponse call(const QUrl &base, const QByteArray &method, const QString &path);
    PeerResponse call(const QUrl &base, const QByteArray &method, const QString &path, const QJsonObject &body);

    // The recorded requests; query (encoded) narrows them where the peer supports it.
    QJsonArray log(const QUrl &base, const QString &query = QString());
    void clearLog(const QUrl &base);
    bool addFault(const QUrl &base, const QJsonObject &fault);
    void clearFaults(const QUrl &base);

    // The entries whose key is value; all of them for an empty value.
    static QJsonArray matching(const QJsonArray &entries, const QString &key, const QString &value);

private:
    QNetworkAccessManager m_network;
};
