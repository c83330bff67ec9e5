// Brisa's own start-up, as its main() runs it, with a line-based remote control on stdin/stdout
// for the end-to-end tests. Each request is one JSON line {"id", "cmd", ...}; each answer is one
// JSON line {"id", "ok", "value"}; notifications are {"event", ...}.
//   qml     {expr}              evaluates a QML expression in the main file's root context
//   get     {path, property}    reads a property ("a.b" through objects) of the item found by
//                               objectName path "a/b"; a
//                               step "name[prop.sub=value]" takes the first object of that name
//                               whose property reads as value (the card of one product)
//   set     {path, property, value}
//   click   {path}              clicks the centre of that item; refused while it is not shown
//                               whole in the window
//   page    {path, script}      runs script in the page of the web-engine view at path
//   shot    {file}              saves a screenshot of the window
//   resize  {width, height}
//   watch   {path, property}    sends {"event": "changed", path, property, value} on every change
//   quit
// Logged addresses and watched values carry no query: a redirect may hold an authorization code.

#include "deploymentsettings.h"
#include "desktopintegration.h"
#include "login.h"
#include "startup.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTest>

#include <openssl/crypto.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

QString withoutQuery(const QString &text)
{
    return text.split(QRegExp(QStringLiteral("[?#]"))).value(0);
}

QJsonValue toJson(const QVariant &value)
{
    QVariant v = value;
    if (v.userType() == qMetaTypeId<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (v.userType() == QMetaType::QUrl)
        return v.toUrl().toString();
    if (v.userType() == QMetaType::QColor)
        return v.value<QColor>().name();
    if (QMetaType::typeFlags(v.userType()) & QMetaType::IsEnumeration)
        return v.toInt();
    if (v.canConvert<QObject *>() && v.value<QObject *>())
        return v.value<QObject *>()->objectName();
    return QJsonValue::fromVariant(v);
}

// Reports every change of one property.
class Watcher : public QObject
{
    Q_OBJECT
public:
    Watcher(QObject *target, const QString &path, const QMetaProperty &property,
            std::function<void(const QJsonObject &)> send, QObject *parent)
        : QObject(parent), m_target(target), m_path(path), m_property(property), m_send(std::move(send)) {}

public slots:
    void changed()
    {
        QJsonValue value = toJson(m_property.read(m_target));
        if (value.isString())
            value = withoutQuery(value.toString());
        m_send(QJsonObject{{"event", "changed"}, {"path", m_path}, {"property", QString::fromLatin1(m_property.name())},
                           {"value", value}});
    }

private:
    QObject *m_target;
    QString m_path;
    QMetaProperty m_property;
    std::function<void(const QJsonObject &)> m_send;
};

class Remote : public QObject
{
    Q_OBJECT
public:
    explicit Remote(QQuickView *view)
        : m_view(view)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Remote::onReadable);
        QQmlComponent component(view->engine());
        component.setData("import QtQuick 2.15\nQtObject {\n  signal result(int id, var value)\n"
                          "  function run(id, view, code) { view.runJavaScript(code, function(v) { result(id, v) }) }\n}\n",
                          QUrl(QStringLiteral("qrc:/remoteapp.qml")));
        m_runner = component.create();
        if (m_runner) {
            m_runner->setParent(this);
            connect(m_runner, SIGNAL(result(int, QVariant)), this, SLOT(onPageResult(int, QVariant)));
        }
        connect(ZelkoApp::Login::instance(), &ZelkoApp::Login::browser, this, [this](const QUrl &url) {
            send(QJsonObject{{"event", "browser"}, {"url", withoutQuery(url.toString())}});
        });
    }

    void send(const QJsonObject &object)
    {
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }

private slots:
    void onPageResult(int id, const QVariant &value) { answer(id, true, toJson(value)); }

private:
    // The objects below from, object children first, then visual children (rows of a repeater or
    // a view have no object parent) and a popup's content.
    static void collect(QObject *from, QList<QObject *> &out, QSet<QObject *> &seen)
    {
        QList<QObject *> next = from->children();
        if (auto item = qobject_cast<QQuickItem *>(from)) {
            for (QQuickItem *child : item->childItems())
                next << child;
        } else if (auto content = from->property("contentItem").value<QQuickItem *>()) {
            next << content;
        }
        for (QObject *child : next) {
            if (seen.contains(child))
                continue;
            seen.insert(child);
            out << child;
            collect(child, out, seen);
        }
    }

    // A property path "a.b.c" read through the objects it passes.
    static QVariant readPath(QObject *object, const QString &dotted)
    {
        QVariant value;
        for (const QString &name : dotted.split(QLatin1Char('.'))) {
            if (!object)
                return QVariant();
            value = object->property(name.toUtf8());
            object = value.value<QObject *>();
        }
        return value;
    }

    QObject *findStep(QObject *from, const QString &step) const
    {
        static const QRegularExpression selector(QStringLiteral("^([^\\[]+)\\[([^=\\]]+)=(.*)\\]$"));
        const QRegularExpressionMatch match = selector.match(step);
        const QString name = match.hasMatch() ? match.captured(1) : step;
        if (!match.hasMatch()) {
            if (QObject *child = from->findChild<QObject *>(name))
                return child;
        }
        QList<QObject *> all;
        QSet<QObject *> seen;
        collect(from, all, seen);
        for (QObject *object : all) {
            if (object->objectName() == name && (!match.hasMatch() || readPath(object, match.captured(2)).toString() == match.captured(3)))
                return object;
        }
        return nullptr;
    }

    QQuickItem *find(const QString &path) const
    {
        QObject *object = m_view->rootObject();
        for (const QString &step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!object)
                break;
            object = findStep(object, step);
        }
        return qobject_cast<QQuickItem *>(object);
    }

    void answer(int id, bool ok, const QJsonValue &value = QJsonValue())
    {
        send(QJsonObject{{"id", id}, {"ok", ok}, {"value", value}});
    }

    void onReadable()
    {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_input.append(buffer, int(n));
        int end;
        while ((end = m_input.indexOf('\n')) >= 0) {
            const QByteArray line = m_input.left(end);
            m_input.remove(0, end + 1);
            handle(QJsonDocument::fromJson(line).object());
        }
    }

    void handle(const QJsonObject &request)
    {
        const int id = request.value("id").toInt();
        const QString cmd = request.value("cmd").toString();
        const QString path = request.value("path").toString();
        const QByteArray property = request.value("property").toString().toUtf8();
        if (cmd == QLatin1String("qml")) {
            QQuickItem *root = m_view->rootObject();
            QQmlExpression expression(qmlContext(root), root, request.value("expr").toString());
            bool undefined = false;
            const QVariant value = expression.evaluate(&undefined);
            if (expression.hasError())
                return answer(id, false, expression.error().toString());
            return answer(id, true, toJson(value));
        }
        if (cmd == QLatin1String("quit")) {
            answer(id, true);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        if (cmd == QLatin1String("shot")) {
            const bool saved = m_view->grabWindow().save(request.value("file").toString());
            return answer(id, saved, saved);
        }
        if (cmd == QLatin1String("resize")) {
            m_view->showNormal();
            m_view->resize(request.value("width").toInt(), request.value("height").toInt());
            return answer(id, true);
        }
        QQuickItem *item = find(path);
        if (!item)
            return answer(id, false, QStringLiteral("no item %1").arg(path));
        if (cmd == QLatin1String("get"))
            return answer(id, true, toJson(readPath(item, QString::fromUtf8(property))));
        if (cmd == QLatin1String("set")) {
            const bool done = item->setProperty(property, request.value("value").toVariant());
            return answer(id, done, done);
        }
        if (cmd == QLatin1String("click")) {
            const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (!item->isVisible() || !item->isEnabled() || shown.isEmpty()
                || !QRectF(0, 0, m_view->width(), m_view->height()).contains(shown))
                return answer(id, false, QStringLiteral("not shown"));
            const QPointF centre = shown.center();
            QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
            return answer(id, true, true);
        }
        if (cmd == QLatin1String("page")) {
            // A loader's view may not be made yet: that is answered, not run.
            QObject *view = item;
            const QVariant loaded = item->property("item");
            if (loaded.isValid()) {
                view = loaded.value<QObject *>();
                if (!view)
                    return answer(id, false, QStringLiteral("no view yet"));
            }
            if (!m_runner)
                return answer(id, false);
            QMetaObject::invokeMethod(m_runner, "run", Q_ARG(QVariant, id), Q_ARG(QVariant, QVariant::fromValue(view)),
                                      Q_ARG(QVariant, request.value("script").toString()));
            return;
        }
        if (cmd == QLatin1String("watch")) {
            const int index = item->metaObject()->indexOfProperty(property);
            if (index < 0)
                return answer(id, false);
            const QMetaProperty meta = item->metaObject()->property(index);
            auto watcher = new Watcher(item, path, meta, [this](const QJsonObject &event) { send(event); }, this);
            connect(item, meta.notifySignal(), watcher,
                    watcher->metaObject()->method(watcher->metaObject()->indexOfSlot("changed()")));
            return answer(id, true);
        }
        answer(id, false, QStringLiteral("unknown command"));
    }

private:
    QQuickView *m_view;
    QSocketNotifier m_notifier;
    QObject *m_runner = nullptr;
    QByteArray m_input;
};

} // namespace

int main(int argc, char *argv[])
{
    // As in the application's main().
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    QString error;
    if (!DeploymentSettings::loadForRun(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2),
                                        &error)) {
        std::fprintf(stderr, "remoteapp: %s\n", qUtf8Printable(error));
        return 2;
    }
    ZelkoApp::appInit();
    qInstallMessageHandler(nullptr); // the tests read the log
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    if (!ZelkoApp::prepareFileStore(&error)) {
        std::fprintf(stderr, "remoteapp: %s\n", qUtf8Printable(error));
        return 2;
    }
    ZelkoApp::registerTypes();
    int result = 0;
    {
        QQuickView view;
        ZelkoApp::viewSetup(&view);
        // Closing the window ends the run, even when Qt still counts a hidden helper window of its
        // own (seen: an unmapped main window with the event loop running on).
        QObject::connect(&view, &QWindow::visibleChanged, &app, [](bool visible) {
            if (!visible)
                QCoreApplication::quit();
        });
        auto menu = new ZelkoApp::MenuBar();
        emit menu->initLater();
        Remote remote(&view);
        remote.send(QJsonObject{{"event", "started"}});
        result = app.exec();
    }
    return result;
}

#include "remoteapp.moc"
