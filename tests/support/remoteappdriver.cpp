#include "remoteappdriver.h"

#include <QDebug>
#include <QJsonDocument>

#include <cstdio>

RemoteApp::~RemoteApp()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A launcher stops its services on a termination request; a kill would leave them running.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool RemoteApp::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                      const QString &workingDirectory)
{
    m_process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    if (!waitFor([this] { return hasEvent(QStringLiteral("started")); }, 120000))
        return false;
    resize(1280, 800);
    return true;
}

QJsonValue RemoteApp::call(QJsonObject request, int timeoutMs, bool *ok)
{
    const int id = ++m_nextId;
    request.insert(QStringLiteral("id"), id);
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (ok)
        *ok = false;
    if (!waitFor([&] { return m_answers.contains(id); }, timeoutMs)) {
        qWarning() << "no answer to" << request;
        return QJsonValue::Undefined;
    }
    const QJsonObject answer = m_answers.take(id);
    if (ok)
        *ok = answer.value("ok").toBool();
    else if (!answer.value("ok").toBool())
        qWarning() << "request failed:" << request << answer.value("value");
    return answer.value("value");
}

QJsonValue RemoteApp::get(const QString &path, const QString &property)
{
    return call({{"cmd", "get"}, {"path", path}, {"property", property}});
}

void RemoteApp::set(const QString &path, const QString &property, const QJsonValue &value)
{
    call({{"cmd", "set"}, {"path", path}, {"property", property}, {"value", value}});
}

QJsonValue RemoteApp::pageIn(const QString &path, const QString &script)
{
    return call({{"cmd", "page"}, {"path", path}, {"script", script}});
}

bool RemoteApp::waitClick(const QString &path, int timeoutMs)
{
    return waitFor([&] {
        bool ok = false;
        call({{"cmd", "click"}, {"path", path}}, timeoutMs, &ok);
        return ok;
    }, timeoutMs, 100);
}

void RemoteApp::watch(const QString &path, const QString &property)
{
    call({{"cmd", "watch"}, {"path", path}, {"property", property}});
}

bool RemoteApp::waitQml(const QString &expr, int timeoutMs)
{
    return waitFor([&] { return qml(expr).toBool(); }, timeoutMs, 100);
}

bool RemoteApp::waitPage(const QString &script, int timeoutMs)
{
    return waitPageIn(QStringLiteral("loginPopup/loginWebView"), script, timeoutMs);
}

bool RemoteApp::waitPageIn(const QString &path, const QString &script, int timeoutMs)
{
    return waitFor([&] { return pageIn(path, script).toBool(); }, timeoutMs, 200);
}

int RemoteApp::quit()
{
    call({{"cmd", "quit"}});
    if (!m_process.waitForFinished(30000))
        return -1;
    read();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool RemoteApp::hasEvent(const QString &name) const
{
    for (const QJsonObject &event : m_events) {
        if (event.value("event").toString() == name)
            return true;
    }
    return false;
}

QStringList RemoteApp::browserUrls() const
{
    QStringList urls;
    for (const QJsonObject &event : m_events) {
        if (event.value("event").toString() == QLatin1String("browser"))
            urls << event.value("url").toString();
    }
    return urls;
}

QStringList RemoteApp::changes(const QString &path, const QString &property) const
{
    QStringList values;
    for (const QJsonObject &event : m_events) {
        if (event.value("event").toString() == QLatin1String("changed") && event.value("path").toString() == path
            && event.value("property").toString() == property)
            values << event.value("value").toVariant().toString();
    }
    return values;
}

void RemoteApp::read()
{
    const QByteArray err = m_process.readAllStandardError();
    if (!err.isEmpty()) {
        m_log += err;
        std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    }
    m_output += m_process.readAllStandardOutput();
    int end;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QByteArray line = m_output.left(end);
        m_output.remove(0, end + 1);
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("event")))
            m_events << object;
        else if (object.contains(QLatin1String("id")))
            m_answers.insert(object.value("id").toInt(), object);
    }
}
