// The product runtime script outside the web engine: a JavaScript engine with fakes for the
// page's local storage, timers, console, channel transport and channel object. Products are
// written against these names, results and timings. The older runtimes that native views carry
// are checked for where they differ.

#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtTest>

#include <memory>

namespace {

// The browser surroundings of a document, as far as the runtime uses them. Timers run on a virtual
// clock that only advance() moves.
const char *const s_fakes = R"JS(
var window = this;
var __log = [];
function __text(args) { return Array.prototype.map.call(args, function (a) { return String(a); }).join(" "); }
var console = {
    log: function () { __log.push("log: " + __text(arguments)); },
    info: function () { __log.push("info: " + __text(arguments)); },
    warn: function () { __log.push("warn: " + __text(arguments)); },
    error: function () { __log.push("error: " + __text(arguments)); }
};
var __now = 0;
var __timers = [];
function setTimeout(fn, ms) { __timers.push({ at: __now + ms, fn: fn }); }
function advance(ms) {
    var until = __now + ms;
    for (;;) {
        var next = -1;
        for (var i = 0; i < __timers.length; ++i)
            if (__timers[i].at <= until && (next < 0 || __timers[i].at < __timers[next].at))
                next = i;
        if (next < 0)
            break;
        var timer = __timers.splice(next, 1)[0];
        __now = timer.at;
        timer.fn();
    }
    __now = until;
}
var localStorage = {
    __keys: [],
    __values: {},
    get length() { return this.__keys.length; },
    key: function (i) { return i < this.__keys.length ? this.__keys[i] : null; },
    getItem: function (k) { k = String(k); return this.__values.hasOwnProperty(k) ? this.__values[k] : null; },
    setItem: function (k, v) {
        k = String(k);
        if (!this.__values.hasOwnProperty(k))
            this.__keys.push(k);
        this.__values[k] = String(v);
    },
    removeItem: function (k) {
        k = String(k);
        if (!this.__values.hasOwnProperty(k))
            return;
        delete this.__values[k];
        this.__keys.splice(this.__keys.indexOf(k), 1);
    }
};
var __backs = 0;
var history = { back: function () { ++__backs; } };
window.history = history;
// What the page's channel object received, in order.
var __calls = [];
function fakeChannel() {
    return {
        requestExit: function () { __calls.push("requestExit"); },
        requestLogin: function () { __calls.push("requestLogin"); },
        requestOpenUrl: function (url) { __calls.push("requestOpenUrl " + url); },
        requestZelkoRuntimeAccessToken: function () { __calls.push("requestZelkoRuntimeAccessToken"); },
        print1: function (s) { __calls.push("print1 " + s); }
    };
}
var __results = [];
function keep() { var args = Array.prototype.slice.call(arguments); __results.push(args); }
)JS";

// Reads the script afresh on each call, and init() evaluates that text in a new engine, so no test
// sees what an earlier one did to the runtime.
QString runtimeSource()
{
    QFile file(QStringLiteral(":/data/mergedRuntime.txt"));
    // A missing resource ends the whole process. The checking macros of Qt Test leave a function
    // with a plain return, so they cannot be used in a function that answers a value, and without
    // the script no later result would mean anything.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("runtime script missing from the resources");
    return QString::fromUtf8(file.readAll());
}

// Serves loadVariant(), which picks one of the older runtimes by its file name below the data
// folder of the resources. The name goes into the fatal message because several files come through
// here.
QString resourceText(const QString &name)
{
    QFile file(QStringLiteral(":/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("%s missing from the resources", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// The bridge a native view defines before its runtime runs.
const char *const s_nativeImpl = R"JS(
var __impl = ZelkoRuntimeImpl = {
    openUrl: function (url) { __calls.push("openUrl " + url); },
    login: function () { __calls.push("login"); },
    exit: function () { __calls.push("exit"); },
    print: function (s) { __calls.push("print " + s); },
    requestZelkoRuntimeAccessToken: function () { __calls.push("requestZelkoRuntimeAccessToken"); }
};
)JS";

} // namespace

// The state of a test lives in the script engine, in globals such as __log, __calls, __results and
// __timers; the C++ side keeps only the engine. A test acts through run(), reads back through js()
// and the small readers built on it, and moves time with advance(). Qt Test calls init() before
// and cleanup() after each test function and each data row, so rows cannot influence one another.
class TstRuntime : public QObject
{
    Q_OBJECT

    std::unique_ptr<QJSEngine> m_engine;

    // Runs code and answers its value as JSON; a script error fails the test.
    QJsonValue js(const QString &code)
    {
        // The code is put behind a return, so it has to be a single expression. Several steps need
        // the comma operator or a function that is called in place, as some data rows do. Turning
        // the value into text inside the engine lets objects and arrays be compared by content
        // with QJsonValue on this side.
        const QJSValue value = m_engine->evaluate(QStringLiteral("JSON.stringify((function () { return %1; })())")
                                                      .arg(code));
        if (value.isError()) {
            // qFail() records the failure but does not leave the calling test function, which goes
            // on with the value returned below.
            QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(code, value.toString())), __FILE__, __LINE__);
            return {};
        }
        // JSON has no text for undefined, so stringify itself answers undefined. It is passed on
        // as Undefined and stays distinct from Null, which is what a script null gives, for
        // instance when a storage item is missing.
        if (value.isUndefined())
            return QJsonValue(QJsonValue::Undefined);
        // The brackets make a one-element array of the value, because a JSON document is built
        // around an array or an object. The number 7 becomes the text [7], and element 0 is the 7
        // again.
        const QByteArray text = "[" + value.toString().toUtf8() + "]";
        return QJsonDocument::fromJson(text).array().at(0);
    }

    // Evaluates whole statements in the global scope and drops their value. Variables declared
    // here, such as store, therefore stay visible to later run() and js() calls of the same test.
    // Code that is expected to throw must go to the engine directly, since an error here fails the
    // test.
    void run(const QString &code)
    {
        const QJSValue value = m_engine->evaluate(code);
        if (value.isError())
            QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(code, value.toString())), __FILE__, __LINE__);
    }

    // This and the next two readers answer everything gathered since the engine was made. Reading
    // clears nothing, so a test that wants a fresh start sets __results to an empty array itself.
    QStringList log() { return js(QStringLiteral("__log")).toVariant().toStringList(); }
    QStringList calls() { return js(QStringLiteral("__calls")).toVariant().toStringList(); }
    QJsonArray results() { return js(QStringLiteral("__results")).toArray(); }
    // Answers the raw text in the fake storage, not the parsed value: a stored object comes back
    // as the string {"a":1}, a stored text keeps its JSON quotes, and a missing item is Null.
    QJsonValue item(const QString &key) { return js(QStringLiteral("localStorage.getItem(%1)").arg(quoted(key))); }

    // Makes a script string literal, quotes included, out of any text, so that quotes and
    // backslashes in it cannot break the code it is placed in.
    static QString quoted(const QString &text)
    {
        // The text is written as a compact one-element array and the outer brackets are cut off
        // again: u1 becomes ["u1"] and then "u1" with its quotes.
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // The main frame as the page leaves it: a transport, the channel connected, the user's data set.
    void connectChannel() { run(QStringLiteral("window.qWebChannel = fakeChannel(); ZelkoRuntimeImpl.__channelReady()")); }
    // The parameters come in the order user, customer, while the script sets the customer number
    // first. setUserNumber() runs a waiting getUserNumber callback, and in this order such a
    // callback already finds both numbers. An empty customer number stands for none in the storage
    // tests.
    void setUser(const QString &userNumber, const QString &customerNumber)
    {
        run(QStringLiteral("ZelkoRuntime.__userId = %1; ZelkoRuntime.setUserNumber(%2)")
                .arg(quoted(customerNumber), quoted(userNumber)));
    }

private slots:
    // Also called directly by a test that needs a second fresh document halfway through; the
    // assignment to m_engine then discards the old engine with its callbacks, timers and results.
    void init()
    {
        m_engine = std::make_unique<QJSEngine>();
        run(QString::fromLatin1(s_fakes));
        // The main frame has Qt's channel transport.
        run(QStringLiteral("var qt = { webChannelTransport: {} }"));
        // The script runs last, when the browser names and the transport are already there, as in
        // a page. The channel object is still missing at this point; tests that need it call
        // connectChannel().
        run(runtimeSource());
        // Loading has to be silent. The tests that compare the complete log with a fixed list rely
        // on starting from an empty one.
        QCOMPARE(log(), QStringList());
    }

    // Destroys the engine before the next init(), so script objects do not outlive their test.
    void cleanup() { m_engine.reset(); }

    // A fresh document with one of the older runtimes, after what its host defines first.
    void loadVariant(const QString &name, const QString &before = QString())
    {
        // Replaces the engine that init() prepared with the main runtime, because both kinds
        // define the same global names. Qt Test does not run this slot as a test, as it takes
        // parameters.
        m_engine = std::make_unique<QJSEngine>();
        run(QString::fromLatin1(s_fakes));
        // The inject variant brings its own ZelkoRuntimeImpl, the other two expect to find one.
        // Without this distinction the test for who owns the bridge could not tell them apart.
        if (name != QLatin1String("inject.txt"))
            run(QString::fromLatin1(s_nativeImpl));
        // Runs after the native bridge and before the runtime, so a test can put a name in place
        // that the runtime then meets while it loads.
        if (!before.isEmpty())
            run(before);
        run(resourceText(name));
    }

    // Each row is an expression evaluated in a new document with no user set and no channel
    // connected, so the expected values are those right after loading. Where the answer would be
    // undefined, the row asks for its typeof instead and compares a plain text.
    void fiveGlobalsAndTheInitialState_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QJsonValue>("expected");
        // Before a login the data is an object with two empty texts, not null, so a product can
        // read its fields without a check.
        const QJsonObject emptySso{{QStringLiteral("userSSO"), QString()}, {QStringLiteral("userId"), QString()}};
        QTest::newRow("namespace is a function") << "typeof ZelkoRuntime" << QJsonValue("function");
        QTest::newRow("globals") << "[typeof ZelkoRuntimeImpl, typeof Provider, typeof Storage, typeof DataStore]"
                                 << QJsonValue(QJsonArray{"object", "function", "function", "function"});
        QTest::newRow("Storage is the runtime's") << "new Storage('p').productId === 'p'" << QJsonValue(true);
        QTest::newRow("standalone") << "ZelkoRuntime.isStandalone()" << QJsonValue(false);
        QTest::newRow("book shelf") << "ZelkoRuntime.isBookShelf()" << QJsonValue(true);
        QTest::newRow("args") << "ZelkoRuntime.args()" << QJsonValue(QJsonArray());
        // Products get their own array each time, so changing one does not alter what the next
        // call answers.
        QTest::newRow("args is new each time") << "ZelkoRuntime.args() !== ZelkoRuntime.args()" << QJsonValue(true);
        QTest::newRow("full screen") << "ZelkoRuntime.isFullscreen()" << QJsonValue(true);
        QTest::newRow("set full screen does nothing")
            << "(ZelkoRuntime.setFullscreen(false), ZelkoRuntime.isFullscreen())" << QJsonValue(true);
        QTest::newRow("online") << "ZelkoRuntime.isOnline()" << QJsonValue(true);
        QTest::newRow("logged in") << "ZelkoRuntime.isLoggedIn()" << QJsonValue(false);
        QTest::newRow("sso data") << "ZelkoRuntime.getUserSsoData()" << QJsonValue(emptySso);
        QTest::newRow("archives not set") << "typeof ZelkoRuntime.getInstalledArchives('x')" << QJsonValue("undefined");
        QTest::newRow("user id not set") << "typeof ZelkoRuntime.__userId" << QJsonValue("undefined");
        // The expected array follows the order of the expression, entry by entry, and ends with
        // the number of storages, 0. JSON writes undefined inside an array as null, so the null
        // entries stand for either; __userId has a typeof row of its own for that reason.
        QTest::newRow("fields")
            << "[ZelkoRuntime.__provider, ZelkoRuntime.__closeCb, ZelkoRuntime.__debugLegacy, ZelkoRuntime.__loginSuccessCb,"
               " ZelkoRuntime.__loginErrorCb, ZelkoRuntime.m_userNumber, ZelkoRuntime.m_isTeacher,"
               " ZelkoRuntime.m_getUserNumberCb, ZelkoRuntime.m_shareUrl, ZelkoRuntime.m_serviceID,"
               " ZelkoRuntime.m_getShareUrl, ZelkoRuntime.m_getServiceID, ZelkoRuntime.accessTokenCb,"
               " Object.keys(ZelkoRuntime.__storages).length]"
            << QJsonValue(QJsonArray{QJsonValue::Null, QJsonValue::Null, false, QJsonValue::Null, QJsonValue::Null, "",
                                     false, QJsonValue::Null, "", "", QJsonValue::Null, QJsonValue::Null,
                                     QJsonValue::Null, 0});
        // The order inside the array matters: the first entry looks at the field before storage()
        // is called, the later ones after it. Swapping them would make the first entry false.
        QTest::newRow("one provider, made on first use")
            << "[ZelkoRuntime.__provider === null, ZelkoRuntime.storage() === ZelkoRuntime.storage(),"
               " ZelkoRuntime.__provider === ZelkoRuntime.storage()]"
            << QJsonValue(QJsonArray{true, true, true});
        // Asking again for the same product or store has to give the same object, while two store
        // names give two objects. The product id is handed down from the storage to its stores.
        QTest::newRow("storages and stores are kept")
            << "(function () { var s = ZelkoRuntime.storage().forProduct('p');"
               " return [s === ZelkoRuntime.storage().forProduct('p'), s === ZelkoRuntime.__storages.p,"
               " s.dataStore('a') === s.dataStore('a'), s.dataStore('a') !== s.dataStore('b'),"
               " s.productId, s.dataStore('a').productId, s.dataStore('a').storeId]; })()"
            << QJsonValue(QJsonArray{true, true, true, true, "p", "p", "a"});
    }

    void fiveGlobalsAndTheInitialState()
    {
        QFETCH(QString, expression);
        QFETCH(QJsonValue, expected);
        QCOMPARE(js(expression), expected);
    }

    // A key is the prefix with the user number, then product, store and key, joined by @@@. With
    // user u1, product p, store s and key k that gives Zelko_u1@@@p@@@s@@@k. The legacy key has
    // the same form with the customer number in place of the user number.
    void storageKeys_data()
    {
        QTest::addColumn<QString>("userNumber");
        QTest::addColumn<QString>("customerNumber");
        QTest::addColumn<QString>("key"); // a script expression
        QTest::addColumn<QString>("storageKey");
        QTest::addColumn<QJsonValue>("legacyKey");
        QTest::newRow("user, product, store, key") << "u1" << "c9" << "'k'" << "Zelko_u1@@@p@@@s@@@k"
                                                   << QJsonValue("Zelko_c9@@@p@@@s@@@k");
        QTest::newRow("before the user number is set") << "" << "" << "'k'" << "Zelko_@@@p@@@s@@@k" << QJsonValue();
        // With equal numbers both keys would be the same text, so a legacy key would name the
        // current entry. The answer is null instead, and the same holds for an empty customer
        // number.
        QTest::newRow("customer equals user: no legacy key") << "u1" << "u1" << "'k'" << "Zelko_u1@@@p@@@s@@@k"
                                                             << QJsonValue();
        QTest::newRow("no customer number: no legacy key") << "u1" << "" << "'k'" << "Zelko_u1@@@p@@@s@@@k"
                                                           << QJsonValue();
        QTest::newRow("missing key") << "u1" << "c9" << "undefined" << "Zelko_u1@@@p@@@s@@@"
                                     << QJsonValue("Zelko_c9@@@p@@@s@@@");
        // The key is tested for truth, not for presence, so 0 and false end in the same empty last
        // part as a missing key, while 7 is appended as text. Products that number their entries
        // from 0 share that entry with calls without a key.
        QTest::newRow("key 0 counts as none") << "u1" << "" << "0" << "Zelko_u1@@@p@@@s@@@" << QJsonValue();
        QTest::newRow("key false counts as none") << "u1" << "" << "false" << "Zelko_u1@@@p@@@s@@@" << QJsonValue();
        QTest::newRow("numeric key") << "u1" << "" << "7" << "Zelko_u1@@@p@@@s@@@7" << QJsonValue();
    }

    void storageKeys()
    {
        QFETCH(QString, userNumber);
        QFETCH(QString, customerNumber);
        QFETCH(QString, key);
        QFETCH(QString, storageKey);
        QFETCH(QJsonValue, legacyKey);
        setUser(userNumber, customerNumber);
        run(QStringLiteral("var store = ZelkoRuntime.storage().forProduct('p').dataStore('s')"));
        // The key column is placed in the code without quoted(), because it holds script such as
        // undefined or 0; a text key brings its own quotes in the row.
        QCOMPARE(js(QStringLiteral("store.__storageKey(%1)").arg(key)), QJsonValue(storageKey));
        QCOMPARE(js(QStringLiteral("store.__legacyStorageKey(%1)").arg(key)), legacyKey.isNull() ? QJsonValue() : legacyKey);
        // set writes there, and get reads from there.
        run(QStringLiteral("store.set(%1, {a: 1})").arg(key));
        QCOMPARE(item(storageKey), QJsonValue("{\"a\":1}"));
        // One item in total shows that set() did not write a second copy under the legacy key or
        // under a differently built one.
        QCOMPARE(js(QStringLiteral("localStorage.length")), QJsonValue(1));
    }

    void setAndGetTiming()
    {
        setUser(QStringLiteral("u1"), QString());
        run(QStringLiteral("var store = ZelkoRuntime.storage().forProduct('p').dataStore('s')"));
        // set answers at once, without arguments.
        run(QStringLiteral("store.set('k', {a: 1}, function () { keep('set', arguments.length); })"));
        // No advance() has run yet, so the callback must have been called inside set() itself. The
        // 0 is the number of arguments it received.
        QCOMPARE(results(), (QJsonArray{QJsonArray{"set", 0}}));
        QCOMPARE(item(QStringLiteral("Zelko_u1@@@p@@@s@@@k")), QJsonValue("{\"a\":1}"));
        // A third argument that is no function is ignored; if it were called, the error would fail
        // run().
        run(QStringLiteral("store.set('j', 2, 'not a function')"));
        QCOMPARE(item(QStringLiteral("Zelko_u1@@@p@@@s@@@j")), QJsonValue("2"));

        // get answers 100 ms later, never at once.
        run(QStringLiteral("__results = []; store.get('k', function (v) { keep('get', v); })"));
        QCOMPARE(results(), QJsonArray());
        // advance() fires timers that are due up to and including the new time. The timer was set
        // at 0 for 100, so it is still waiting at 99 and fires with the one further millisecond
        // below.
        run(QStringLiteral("advance(99)"));
        QCOMPARE(results(), QJsonArray());
        run(QStringLiteral("advance(1)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"get", QJsonObject{{"a", 1}}}}));
        // The value is read when get is called, not when it answers.
        run(QStringLiteral("__results = []; store.get('k', function (v) { keep(v); }); store.set('k', 3); advance(100)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonObject{{"a", 1}}}}));
        // A missing entry answers null, also 100 ms later.
        run(QStringLiteral("__results = []; store.get('none', function (v) { keep(v); }); advance(50)"));
        QCOMPARE(results(), QJsonArray());
        run(QStringLiteral("advance(50)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonValue::Null}}));
    }

    void nullVersusUndefined_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QJsonValue>("storedText"); // null: no item
        QTest::addColumn<QJsonValue>("readBack");
        QTest::addColumn<bool>("logsError");
        QTest::newRow("null removes") << "null" << QJsonValue() << QJsonValue() << false;
        // stringify gives undefined for undefined, and storage turns that into the nine letters of
        // the word. Parsing them fails when the entry is read, which logs an error and answers
        // null. Null, in contrast, removes the item and reads back as null without an error.
        QTest::newRow("undefined leaves text that is no JSON") << "undefined" << QJsonValue("undefined") << QJsonValue()
                                                               << true;
        QTest::newRow("0 is stored") << "0" << QJsonValue("0") << QJsonValue(0) << false;
        QTest::newRow("false is stored") << "false" << QJsonValue("false") << QJsonValue(false) << false;
        QTest::newRow("empty text is stored") << "''" << QJsonValue("\"\"") << QJsonValue("") << false;
        QTest::newRow("array") << "[1, 'zwei']" << QJsonValue("[1,\"zwei\"]") << QJsonValue(QJsonArray{1, "zwei"})
                               << false;
    }

    void nullVersusUndefined()
    {
        QFETCH(QString, value);
        QFETCH(QJsonValue, storedText);
        QFETCH(QJsonValue, readBack);
        QFETCH(bool, logsError);
        setUser(QStringLiteral("u1"), QString());
        // A value is stored first so that the null row proves a removal; on an empty storage it
        // would pass even if set() did nothing.
        run(QStringLiteral("var store = ZelkoRuntime.storage().forProduct('p').dataStore('s');"
                           " store.set('k', {old: true}); store.set('k', %1)").arg(value));
        QCOMPARE(item(QStringLiteral("Zelko_u1@@@p@@@s@@@k")), storedText);
        run(QStringLiteral("store.get('k', function (v) { keep(v); }); advance(100)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{readBack}}));
        // Only whether an error was logged is checked, not its text, since that comes from the
        // engine's JSON parser.
        const bool errorLogged = !log().filter(QRegularExpression(QStringLiteral("^error: "))).isEmpty();
        QCOMPARE(errorLogged, logsError);
    }

    // The values are the raw texts in storage, so a text carries its JSON quotes, while the answer
    // column holds the parsed value. Null in a storage column means that there is no such item,
    // whereas the string null is an item whose content parses to null.
    void legacyMigration_data()
    {
        QTest::addColumn<QString>("customerNumber");
        QTest::addColumn<QJsonValue>("newValue");    // the item under the user number before get
        QTest::addColumn<QJsonValue>("legacyValue"); // the item under the customer number before get
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QJsonValue>("newAfter");
        QTest::addColumn<QJsonValue>("legacyAfter");
        QTest::addColumn<bool>("transferLogged");
        const QJsonValue none;
        // get() does the moving itself: it finds nothing under Zelko_u1, reads alt under Zelko_c9,
        // writes it under the new key, removes the old item and answers alt. The transfer is
        // logged once.
        QTest::newRow("legacy only: moved") << "c9" << none << QJsonValue("\"alt\"") << QJsonValue("alt")
                                            << QJsonValue("\"alt\"") << none << true;
        // The legacy item goes away although its content is not used, so it cannot come back later
        // when the new entry is removed.
        QTest::newRow("both: new wins, legacy removed") << "c9" << QJsonValue("\"neu\"") << QJsonValue("\"alt\"")
                                                        << QJsonValue("neu") << QJsonValue("\"neu\"") << none << false;
        // A parsed null counts as no data. Nothing is written under the new key, the old item
        // stays where it is, and no transfer is logged.
        QTest::newRow("legacy holds null: nothing moved") << "c9" << none << QJsonValue("null") << QJsonValue() << none
                                                          << QJsonValue("null") << false;
        QTest::newRow("new only") << "c9" << QJsonValue("\"neu\"") << none << QJsonValue("neu") << QJsonValue("\"neu\"")
                                  << none << false;
        // Customer number equal to the user number: the "legacy" item is the entry itself.
        QTest::newRow("no legacy key") << "u1" << QJsonValue("\"neu\"") << none << QJsonValue("neu")
                                       << QJsonValue("\"neu\"") << none << false;
    }

    void legacyMigration()
    {
        QFETCH(QString, customerNumber);
        QFETCH(QJsonValue, newValue);
        QFETCH(QJsonValue, legacyValue);
        QFETCH(QJsonValue, answer);
        QFETCH(QJsonValue, newAfter);
        QFETCH(QJsonValue, legacyAfter);
        QFETCH(bool, transferLogged);
        const QString newKey = QStringLiteral("Zelko_u1@@@p@@@s@@@k");
        const QString legacyKey = QStringLiteral("Zelko_%1@@@p@@@s@@@k").arg(customerNumber);
        // Null in a row means no item, so nothing is written for it. The items are put into
        // storage directly, because set() would write only under the current user's key.
        if (newValue.isString())
            run(QStringLiteral("localStorage.setItem(%1, %2)").arg(quoted(newKey), quoted(newValue.toString())));
        if (legacyValue.isString() && legacyKey != newKey)
            run(QStringLiteral("localStorage.setItem(%1, %2)").arg(quoted(legacyKey), quoted(legacyValue.toString())));
        setUser(QStringLiteral("u1"), customerNumber);
        run(QStringLiteral("ZelkoRuntime.storage().forProduct('p').dataStore('s').get('k', function (v) { keep(v); });"
                           " advance(100)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{answer}}));
        QCOMPARE(item(newKey), newAfter);
        // In the row with equal numbers both names lead to one item, which the line above has
        // already checked; comparing it with the empty legacy column would contradict that.
        if (legacyKey != newKey)
            QCOMPARE(item(legacyKey), legacyAfter);
        const QStringList transfers = log().filter(QStringLiteral("Transfered legacy data"));
        QCOMPARE(transfers.size(), transferLogged ? 1 : 0);
        if (transferLogged)
            QCOMPARE(transfers.first(), QStringLiteral("info: Transfered legacy data %1 %2").arg(legacyKey, newKey));
    }

    void keysByPrefix()
    {
        // Three of these belong to the store: k and the one with the empty key for u1, and alt for
        // c9. The others differ in store, user or product, or carry the prefix further inside the
        // name, which must not count as a match.
        for (const char *key : {"Zelko_u1@@@p@@@s@@@k", "Zelko_c9@@@p@@@s@@@alt", "Zelko_u1@@@p@@@s@@@",
                                "Zelko_u1@@@p@@@t@@@other-store", "Zelko_u2@@@p@@@s@@@other-user",
                                "Zelko_u1@@@q@@@s@@@other-product", "x_Zelko_u1@@@p@@@s@@@middle", "unrelated"})
            run(QStringLiteral("localStorage.setItem('%1', '1')").arg(QLatin1String(key)));
        setUser(QStringLiteral("u1"), QStringLiteral("c9"));
        run(QStringLiteral("ZelkoRuntime.storage().forProduct('p').dataStore('s').keys(function (k) { keep(k); })"));
        // Synchronous, in index order, legacy entries of the same store included.
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonArray{"k", "alt", ""}}}));

        // Without a legacy key only the user's entries are listed.
        run(QStringLiteral("__results = []; ZelkoRuntime.__userId = 'u1';"
                           " ZelkoRuntime.storage().forProduct('p').dataStore('s').keys(function (k) { keep(k); })"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonArray{"k", ""}}}));
    }

    void internalFunctionsCatch()
    {
        // The functions with leading underscores take the complete storage key, without prefix or
        // store. The array is evaluated from left to right: __takeData() answers the object
        // written two steps before and removes it, so the final getItem finds null.
        setUser(QStringLiteral("u1"), QString());
        run(QStringLiteral("var store = ZelkoRuntime.storage().forProduct('p').dataStore('s')"));
        QCOMPARE(js(QStringLiteral("[store.__setData('', 1), store.__getData(''), store.__setData('a', {b: 2}),"
                                   " store.__getData('a'), store.__takeData('a'), localStorage.getItem('a')]")),
                 QJsonValue(QJsonArray{false, QJsonValue::Null, true, QJsonObject{{"b", 2}}, QJsonObject{{"b", 2}},
                                       QJsonValue::Null}));
        // A storage that throws: the internal functions log and answer null or false; set does not catch.
        run(QStringLiteral("localStorage.getItem = function () { throw new Error('kaputt'); };"
                           " localStorage.setItem = function () { throw new Error('voll'); }"));
        QCOMPARE(js(QStringLiteral("[store.__getData('a'), store.__setData('a', 1)]")),
                 QJsonValue(QJsonArray{QJsonValue::Null, false}));
        QCOMPARE(log().filter(QRegularExpression(QStringLiteral("^error: .*(kaputt|voll)"))).size(), 2);
        // Goes to the engine directly because the error is the expected result, which run() would
        // turn into a failure. A product therefore notices when its data could not be stored.
        QVERIFY(m_engine->evaluate(QStringLiteral("store.set('k', 1)")).isError());
        // get still answers, with null.
        run(QStringLiteral("store.get('k', function (v) { keep(v); }); advance(100)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonValue::Null}}));
    }

    void userDataAndKeptCallbacks()
    {
        // Before the page has set the number, getUserNumber waits; the others answer at once.
        run(QStringLiteral("ZelkoRuntime.getUserNumber(function (n) { keep('number', n); });"
                           " ZelkoRuntime.isTeacher(function (t) { keep('teacher', t); });"
                           " ZelkoRuntime.getShareUrl(function (u) { keep('share', u); });"
                           " ZelkoRuntime.getServiceID(function (s) { keep('service', s); })"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"teacher", false}, QJsonArray{"share", ""}, QJsonArray{"service", ""}}));

        // The two slots are filled by hand because getShareUrl() and getServiceID() have just
        // answered at once. The setters have to call whatever the slots hold. No teacher entry
        // follows, since that callback was served before and is not called again.
        run(QStringLiteral("__results = []; ZelkoRuntime.m_getShareUrl = function (u) { keep('shareSlot', u); };"
                           " ZelkoRuntime.m_getServiceID = function (s) { keep('serviceSlot', s); };"
                           " ZelkoRuntime.__installedArchives = ['1', '2'];"
                           " ZelkoRuntime.setIsTeacher(true); ZelkoRuntime.setUserNumber('u1');"
                           " ZelkoRuntime.setShareUrl('http://bridge/p/'); ZelkoRuntime.setServiceID('p');"
                           " ZelkoRuntime.setOnline(true)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"number", "u1"}, QJsonArray{"shareSlot", "http://bridge/p/"},
                                        QJsonArray{"serviceSlot", "p"}}));
        // Called after, it answers at once, and again whenever the number is set anew.
        run(QStringLiteral("__results = []; ZelkoRuntime.getUserNumber(function (n) { keep('late', n); });"
                           " ZelkoRuntime.setUserNumber('u2')"));
        // The callback given first, which would report as number, no longer appears for u2: the
        // later getUserNumber() call took its place.
        QCOMPARE(results(), (QJsonArray{QJsonArray{"late", "u1"}, QJsonArray{"late", "u2"}}));
        QCOMPARE(js(QStringLiteral("[ZelkoRuntime.m_isTeacher, ZelkoRuntime.getInstalledArchives('anything else')]")),
                 QJsonValue(QJsonArray{true, QJsonArray{"1", "2"}}));

        // The online flag: false for a missing or false value.
        QCOMPARE(js(QStringLiteral("[(ZelkoRuntime.setOnline(), ZelkoRuntime.isOnline()),"
                                   " (ZelkoRuntime.setOnline(0), ZelkoRuntime.isOnline()),"
                                   " (ZelkoRuntime.setOnline(true), ZelkoRuntime.isOnline())]")),
                 QJsonValue(QJsonArray{false, false, true}));
    }

    void loginObjects()
    {
        // Needed before login(), whose request otherwise waits for the channel and would not show
        // up in calls().
        connectChannel();
        // A result while nobody asked changes the state and calls nothing.
        run(QStringLiteral("ZelkoRuntime.__loginSuccess('sso', 'id')"));
        QCOMPARE(js(QStringLiteral("[ZelkoRuntime.isLoggedIn(), ZelkoRuntime.getUserSsoData()]")),
                 QJsonValue(QJsonArray{true, QJsonObject{{"userSSO", "sso"}, {"userId", "id"}}}));
        QCOMPARE(results(), QJsonArray());

        // The identity check runs inside the callback, so the runtime has to update its own data
        // before it reports success, and it has to hand out that same object.
        run(QStringLiteral("ZelkoRuntime.setUserNumber('u1'); ZelkoRuntime.setIsTeacher(true);"
                           " ZelkoRuntime.login(function (d) { keep('ok', d, d === ZelkoRuntime.getUserSsoData()); },"
                           "                    function (e) { keep('failed', e); })"));
        QCOMPARE(calls(), QStringList{QStringLiteral("requestLogin")});
        // Every later result reaches the kept callbacks; missing values become empty texts.
        run(QStringLiteral("ZelkoRuntime.__loginSuccess(undefined, 'id2'); ZelkoRuntime.__loginError(0, 'x');"
                           " ZelkoRuntime.__loginError('AL/L: 17', undefined); ZelkoRuntime.__loginSuccess('s3', 'i3')"));
        // The results are turned into text only now, after the last login. The first entry still
        // shows id2, so a later login must create a new object and not change the one already
        // given out. The error code 0 arrives as an empty text because it counts as missing, while
        // 401 below would be kept.
        QCOMPARE(results(),
                 (QJsonArray{QJsonArray{"ok", QJsonObject{{"userSSO", ""}, {"userId", "id2"}}, true},
                             QJsonArray{"failed", QJsonObject{{"code", ""}, {"message", "x"}}},
                             QJsonArray{"failed", QJsonObject{{"code", "AL/L: 17"}, {"message", ""}}},
                             QJsonArray{"ok", QJsonObject{{"userSSO", "s3"}, {"userId", "i3"}}, true}}));
        // An error resets the login state and the teacher flag, not the user number.
        run(QStringLiteral("ZelkoRuntime.setIsTeacher(true); ZelkoRuntime.__loginError(401, 'Missing bridge token')"));
        // The user number stays u1, so stored data remains reachable under the same key after a
        // failed login. The native variants behave differently here.
        QCOMPARE(js(QStringLiteral("[ZelkoRuntime.isLoggedIn(), ZelkoRuntime.m_isTeacher, ZelkoRuntime.getUserSsoData(),"
                                   " ZelkoRuntime.m_userNumber]")),
                 QJsonValue(QJsonArray{false, false, QJsonObject{{"userSSO", ""}, {"userId", ""}}, "u1"}));
    }

    void accessTokenCallbackIsKept()
    {
        connectChannel();
        // The request only asks the channel; the answer comes back separately through
        // setAccessToken(), which the page calls. Nothing ties an answer to a request, so every
        // answer goes to the callback kept last.
        run(QStringLiteral("ZelkoRuntime.getUserAccessToken(function (t, s) { keep('first', t, s); })"));
        QCOMPARE(calls(), QStringList{QStringLiteral("requestZelkoRuntimeAccessToken")});
        QCOMPARE(results(), QJsonArray());
        run(QStringLiteral("ZelkoRuntime.setAccessToken('T1', '200 OK'); ZelkoRuntime.setAccessToken('', '404')"));
        // The callback is not used up by the first answer. An empty token with a status other than
        // success reaches it as well, so a product has to look at both arguments.
        QCOMPARE(results(), (QJsonArray{QJsonArray{"first", "T1", "200 OK"}, QJsonArray{"first", "", "404"}}));
        // A second request replaces the callback.
        run(QStringLiteral("__results = []; ZelkoRuntime.getUserAccessToken(function (t, s) { keep('second', t, s); });"
                           " ZelkoRuntime.setAccessToken('T2', '200 OK')"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"second", "T2", "200 OK"}}));
        // The second call sends a request of its own and does not reuse the token already
        // delivered.
        QCOMPARE(calls().size(), 2);
        // No callback yet: nothing is called.
        init();
        run(QStringLiteral("ZelkoRuntime.setAccessToken('T', '200 OK')"));
        QCOMPARE(results(), QJsonArray());
    }

    // The transport exists from init() on but the channel object does not, which is the state of a
    // main frame during the handshake. Calls made then are held back and handed over by
    // __channelReady() in the order they were made.
    void callsBeforeTheChannelWaitInOrder()
    {
        // The handshake may outlast the start timers: nothing fails, nothing is sent yet.
        run(QStringLiteral("ZelkoRuntime.handleLink('kapitel2.html'); ZelkoRuntime.getUserAccessToken(function () {});"
                           " ZelkoRuntime.print('<p>x</p>'); ZelkoRuntime.login(); ZelkoRuntime.exit()"));
        QCOMPARE(calls(), QStringList());
        connectChannel();
        const QStringList expected{QStringLiteral("requestOpenUrl kapitel2.html"),
                                   QStringLiteral("requestZelkoRuntimeAccessToken"), QStringLiteral("print1 <p>x</p>"),
                                   QStringLiteral("requestLogin"), QStringLiteral("requestExit")};
        QCOMPARE(calls(), expected);
        // Each arrived once; later calls go straight through.
        run(QStringLiteral("ZelkoRuntimeImpl.__channelReady(); ZelkoRuntime.exit()"));
        QCOMPARE(calls(), expected + QStringList{QStringLiteral("requestExit")});
    }

    void callsInAFrameWithoutTransportFailAtOnce_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("exit") << "ZelkoRuntime.exit()";
        QTest::newRow("login") << "ZelkoRuntime.login(function () {}, function () {})";
        QTest::newRow("print") << "ZelkoRuntime.print('x')";
        QTest::newRow("handleLink") << "ZelkoRuntime.handleLink('a.html')";
        QTest::newRow("openUrl") << "ZelkoRuntimeImpl.openUrl('a.html')";
        QTest::newRow("token") << "ZelkoRuntime.getUserAccessToken(function () {})";
    }

    // The counterpart to waiting: with no transport a channel can never arrive, so holding a call
    // back would lose it silently, and a product gets an error it can catch.
    void callsInAFrameWithoutTransportFailAtOnce()
    {
        QFETCH(QString, call);
        // The assignment keeps the name defined with the value undefined, whatever the delete did.
        // The runtime was loaded while the transport existed, so the result depends on the state
        // at the time of the call and not at loading.
        run(QStringLiteral("delete qt; qt = undefined"));
        const QJSValue result = m_engine->evaluate(call);
        QVERIFY(result.isError());
        // Products may tell errors apart by name, so the kind is checked, but not the message,
        // which is the engine's own wording.
        QCOMPARE(result.property(QStringLiteral("name")).toString(), QStringLiteral("TypeError"));
    }

    // The list for a row is the complete log, in order, so an extra line fails as much as a
    // missing one. The token and the login values do not appear in their lines; only the status
    // and the error details do.
    void consoleTexts_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("exit") << "ZelkoRuntime.exit()" << QStringList{"log: ZelkoRuntime.exit"};
        QTest::newRow("handleLink") << "ZelkoRuntime.handleLink('a.html', 'ignored') === true"
                                    << QStringList{"warn: Handle Click URL a.html", "warn: ZelkoRuntime openUrl: a.html"};
        QTest::newRow("handleClick") << "ZelkoRuntime.handleClick({})" << QStringList{"warn: Handle Click"};
        QTest::newRow("token request") << "ZelkoRuntime.getUserAccessToken(function () {})"
                                       << QStringList{"warn: Product ist asking for AccessToken"};
        QTest::newRow("token answer") << "ZelkoRuntime.setAccessToken('secret', '200 OK')"
                                      << QStringList{"warn: Passing AccessToken to Product 200 OK"};
        QTest::newRow("login success") << "ZelkoRuntime.__loginSuccess('a', 'b')"
                                       << QStringList{"warn: ZelkoRuntime received loginSuccess"};
        QTest::newRow("login error") << "ZelkoRuntime.__loginError(401, 'Missing bridge token')"
                                     << QStringList{"warn: ZelkoRuntime loginError received: 401 Missing bridge token"};
        QTest::newRow("nothing else") << "ZelkoRuntime.print('x'); ZelkoRuntime.login(); ZelkoRuntime.onClose(null)"
                                      << QStringList();
    }

    void consoleTexts()
    {
        QFETCH(QString, call);
        QFETCH(QStringList, lines);
        // With the channel there the calls go out at once, so a line written while sending, such
        // as the one from openUrl, is in the log when it is compared.
        connectChannel();
        run(call);
        QCOMPARE(log(), lines);
    }

    void requestClose()
    {
        connectChannel();
        run(QStringLiteral("ZelkoRuntime.onClose(function () { keep('closed'); }); ZelkoRuntime.__requestClose()"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"closed"}}));
        // A registered callback replaces the exit: the product decides itself what closing means,
        // and no request reaches the page.
        QCOMPARE(calls(), QStringList());
        // Without a close callback it exits.
        run(QStringLiteral("ZelkoRuntime.onClose(null); ZelkoRuntime.__requestClose()"));
        QCOMPARE(calls(), QStringList{QStringLiteral("requestExit")});
        // When closing throws, it goes back in the history.
        run(QStringLiteral("ZelkoRuntime.onClose(function () { throw new Error('nein'); }); ZelkoRuntime.__requestClose()"));
        // An error from the callback does not reach whoever asked for closing. It is logged with
        // its text, and the step back in the history serves as the way out of the document.
        QCOMPARE(js(QStringLiteral("__backs")), QJsonValue(1));
        QVERIFY(log().contains(QStringLiteral("warn: Cannot request close Error: nein")));
    }

    // The delay is the time in milliseconds before get() answers, which is where the older
    // runtimes differ most visibly: runtime.txt answers after 100, the other two after 1000.
    void variantsKeepTheProductInterface_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ownBridge");   // the script defines ZelkoRuntimeImpl itself
        QTest::addColumn<bool>("provider");
        QTest::addColumn<int>("getDelay");
        QTest::newRow("runtime") << "runtime.txt" << false << true << 100;
        QTest::newRow("android") << "runtimeAndroid.txt" << false << true << 1000;
        QTest::newRow("inject") << "inject.txt" << true << false << 1000;
    }

    void variantsKeepTheProductInterface()
    {
        QFETCH(QString, name);
        QFETCH(bool, ownBridge);
        QFETCH(bool, provider);
        QFETCH(int, getDelay);

        loadVariant(name);
        const QStringList functions{"isStandalone", "isBookShelf", "args", "isFullscreen", "setFullscreen",
                                    "isOnline", "isLoggedIn", "getUserSsoData", "getInstalledArchives", "storage",
                                    "exit", "print", "onClose", "login", "handleLink", "handleClick",
                                    "getUserNumber", "isTeacher", "getShareUrl", "getServiceID",
                                    "getUserAccessToken", "setUserNumber", "setIsTeacher", "setShareUrl",
                                    "setServiceID", "setOnline", "setAccessToken", "__loginSuccess",
                                    "__loginError", "__requestClose"};
        // The name is passed as the message, because a bare comparison inside the loop would not
        // show which function is missing.
        for (const QString &function : functions)
            QVERIFY2(js(QStringLiteral("typeof ZelkoRuntime.%1").arg(function)) == QJsonValue("function"),
                     qPrintable(function));
        // For inject __impl was never defined, so the first half is true. For the other two it
        // exists, and the result is false only if the runtime left the host's object in place.
        QCOMPARE(js(QStringLiteral("typeof __impl === 'undefined' || ZelkoRuntimeImpl !== __impl")),
                 QJsonValue(ownBridge));
        QCOMPARE(js(QStringLiteral("typeof Provider === 'function'")), QJsonValue(provider));

        // Storage round trip, answered after the variant's delay.
        if (ownBridge)
            run(QStringLiteral("window.qWebChannel = fakeChannel()"));
        run(QStringLiteral("ZelkoRuntime.__userId = 'c9'; ZelkoRuntime.setUserNumber('u1');"
                           "var store = ZelkoRuntime.storage().forProduct('p').dataStore('s');"
                           "store.set('k', {a: 1}, function () { keep('set'); });"
                           "store.get('k', function (d) { keep('get', d); });"));
        // With both numbers set, inject files the entry under the customer number c9 and the other
        // two under the user number u1. The same product data therefore has different names
        // depending on the runtime that wrote it.
        const QString key = ownBridge ? QStringLiteral("Zelko_c9@@@p@@@s@@@k") : QStringLiteral("Zelko_u1@@@p@@@s@@@k");
        QCOMPARE(item(key), QJsonValue("{\"a\":1}"));
        // For the delay of 1000 this moves to 999, where only the answer of set() may be there,
        // and the next step reaches 1000 exactly.
        run(QStringLiteral("advance(%1)").arg(getDelay - 1));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"set"}}));
        run(QStringLiteral("advance(1)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"set"}, QJsonArray{"get", QJsonObject{{"a", 1}}}}));

        // The token request goes to the bridge.
        run(QStringLiteral("ZelkoRuntime.getUserAccessToken(function (t, s) { keep(t, s); });"
                           "ZelkoRuntime.setAccessToken('tok', '200 OK');"));
        QVERIFY(calls().contains(QStringLiteral("requestZelkoRuntimeAccessToken")));
        QCOMPARE(results().last(), QJsonValue(QJsonArray{"tok", "200 OK"}));
    }

    void nativeVariants_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("runtime") << "runtime.txt";
        QTest::newRow("android") << "runtimeAndroid.txt";
    }

    // Checks what the two runtimes with a host bridge share and where both depart from the main
    // runtime, which answers isTeacher() at once and keeps the user number after a login error.
    void nativeVariants()
    {
        QFETCH(QString, name);
        loadVariant(name);
        // The teacher flag is unknown until the view sets it; a kept callback gets it then.
        run(QStringLiteral("ZelkoRuntime.isTeacher(function (t) { keep('teacher', t); })"));
        QCOMPARE(results(), QJsonArray());
        run(QStringLiteral("ZelkoRuntime.setIsTeacher(true)"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{"teacher", true}}));
        run(QStringLiteral("ZelkoRuntime.isTeacher(function (t) { keep('again', t); })"));
        QCOMPARE(results().last(), QJsonValue(QJsonArray{"again", true}));

        // A login error also forgets the user number.
        run(QStringLiteral("ZelkoRuntime.setUserNumber('u1'); ZelkoRuntime.__loginError(0, 'x')"));
        // These runtimes keep their state in fields with two leading underscores, where the main
        // one uses the m_ prefix, so the names cannot be exchanged between the tests.
        QCOMPARE(js(QStringLiteral("ZelkoRuntime.__userNumber")), QJsonValue(""));
        QCOMPARE(js(QStringLiteral("ZelkoRuntime.__isTeacher")), QJsonValue(false));

        // The view runs script text in the page's global scope.
        run(QStringLiteral("ZelkoRuntime.__run('var __ran = 7;')"));
        // The variable was declared with var inside the passed text. It can be seen here only
        // because the text ran globally; inside a function it would have been local.
        QCOMPARE(js(QStringLiteral("__ran")), QJsonValue(7));

        run(QStringLiteral("ZelkoRuntime.handleLink('https://example.org', null)"));
        // The complete list is compared, so the callbacks and the login error before it must not
        // have reached the bridge.
        QCOMPARE(calls(), QStringList{"openUrl https://example.org"});
    }

    void androidVariantDifferences()
    {
        // An existing runtime function is left alone.
        loadVariant(QStringLiteral("runtimeAndroid.txt"), QStringLiteral("var __own = ZelkoRuntime = function () {};"));
        QCOMPARE(js(QStringLiteral("ZelkoRuntime === __own && typeof ZelkoRuntime.isTeacher === 'undefined'")),
                 QJsonValue(true));

        loadVariant(QStringLiteral("runtimeAndroid.txt"));
        run(QStringLiteral("ZelkoRuntime.close(); ZelkoRuntime.__requestClose()"));
        // close() and __requestClose() lead to one exit each, straight to the bridge. The missing
        // log line shows that they do not pass through ZelkoRuntime.exit(), which would write it.
        QCOMPARE(calls(), (QStringList{"exit", "exit"}));
        QVERIFY(!log().contains(QStringLiteral("log: ZelkoRuntime.exit")));
        run(QStringLiteral("ZelkoRuntime.setOnline('yes')"));
        // Only the value true switches this flag on, so the text yes leaves it false. In the
        // runtime below the same text is stored and answered unchanged.
        QCOMPARE(js(QStringLiteral("ZelkoRuntime.isOnline()")), QJsonValue(false));
        run(QStringLiteral("ZelkoRuntime.setOnline(true)"));
        QCOMPARE(js(QStringLiteral("ZelkoRuntime.isOnline()")), QJsonValue(true));

        // The plain native runtime exits through its own exit and keeps a truthy online value.
        loadVariant(QStringLiteral("runtime.txt"));
        run(QStringLiteral("ZelkoRuntime.__requestClose(); ZelkoRuntime.setOnline('yes')"));
        QCOMPARE(calls(), QStringList{"exit"});
        QVERIFY(log().contains(QStringLiteral("log: ZelkoRuntime.exit")));
        QCOMPARE(js(QStringLiteral("ZelkoRuntime.isOnline()")), QJsonValue("yes"));
    }

    void injectVariantKeysAndBridge()
    {
        loadVariant(QStringLiteral("inject.txt"));
        // The three items are a match, an unrelated name and one with the prefix further inside.
        // No user number is set, as the customer number alone forms the key in this variant.
        run(QStringLiteral("window.qWebChannel = fakeChannel(); ZelkoRuntime.__userId = 'c9';"
                           "localStorage.setItem('Zelko_c9@@@p@@@s@@@a', '1');"
                           "localStorage.setItem('other', '2');"
                           "localStorage.setItem('x Zelko_c9@@@p@@@s@@@b', '3');"
                           "ZelkoRuntime.storage().forProduct('p').dataStore('s').keys(function (k) { keep(k); });"
                           "ZelkoRuntime.handleLink('https://example.org'); ZelkoRuntime.exit();"));
        QCOMPARE(results(), (QJsonArray{QJsonArray{QJsonArray{"a"}}}));
        const QStringList magic = log().filter(QStringLiteral("KEY MAGIC: "));
        // One line for each of the three items in storage, although only one of them is listed.
        QCOMPARE(magic.size(), 3);
        QCOMPARE(calls(), (QStringList{"requestOpenUrl https://example.org", "requestExit"}));
    }
};

// Runs the tests with a core application only, since the script engine needs no window system. The
// include after it brings in the meta-object code for a class that is declared in a source file.
QTEST_GUILESS_MAIN(TstRuntime)
#include "tst_runtime.moc"
