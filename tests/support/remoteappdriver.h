#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>

// One run of the application's start-up with its remote control (tests/loginpanel/remoteapp.cpp),
// driven over the program's standard input and output: directly, or through a launcher that
// passes its standard input and output on (the demo launcher).
class RemoteApp
{
public:
    ~RemoteApp();

    // Starts program and waits for the remote control's "started" event; then gives the window a
    // fixed size (no window manager acts on it here).
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               const QString &workingDirectory = QString());

    // With ok given, a refused request is the caller's to report; otherwise it is logged.
    QJsonValue call(QJsonObject request, int timeoutMs = 30000, bool *ok = nullptr);
    QJsonValue qml(const QString &expr) { return call({{"cmd", "qml"}, {"expr", expr}}); }
    QJsonValue get(const QString &path, const QString &property);
    void set(const QString &path, const QString &property, const QJsonValue &value);
    // Clicks the item at path; false while it is not shown whole and enabled in the window.
    bool click(const QString &path) { return call({{"cmd", "click"}, {"path", path}}).toBool(); }
    // Clicks as soon as the item can be clicked.
    bool waitClick(const QString &path, int timeoutMs = 30000);
    // Runs script in the login panel's web page, or in the page of the web-engine view at path.
    QJsonValue page(const QString &script) { return pageIn(QStringLiteral("loginPopup/loginWebView"), script); }
    QJsonValue pageIn(const QString &path, const QString &script);
    bool shot(const QString &file) { return call({{"cmd", "shot"}, {"file", file}}).toBool(); }
    void resize(int width, int height) { call({{"cmd", "resize"}, {"width", width}, {"height", height}}); }
    void watch(const QString &path, const QString &property);

    bool waitQml(const QString &expr, int timeoutMs = 30000);
    bool waitPage(const QString &script, int timeoutMs = 30000);
    bool waitPageIn(const QString &path, const QString &script, int timeoutMs = 30000);
    // Asks the program to quit and returns its exit code (-1 when it did not end normally).
    int quit();

    bool hasEvent(const QString &name) const;
    QStringList browserUrls() const;
    QStringList changes(const QString &path, const QString &property) const;
    // Everything the program wrote on standard error.
    const QByteArray &log() const { return m_log; }

    template<typename F>
    bool waitFor(F condition, int timeoutMs = 30000, int pauseMs = 20)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            read();
            if (condition())
                return true;
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(pauseMs);
        }
    }

    void read();

private:
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_log;
    QList<QJsonObject> m_events;
    QHash<int, QJsonObject> m_answers;
    int m_nextId = 0;
};
