// The user record, the preferences and the login facade over a minimal login method.
#include "login.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// Text that does not parse gives an empty object instead of a failure, so a typo in a test's JSON
// behaves like claims without any keys.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A method that owns its records and answers login/logout with fixed values.
class FakeMethod : public LoginMethod
{
    Q_OBJECT
public:
    explicit FakeMethod(QObject *parent = nullptr)
        : LoginMethod(parent)
    {
        // Both records are children of the method and are destroyed with it, so tests must not use
        // them after the owning Login is gone.
        setUser(new User(this));
        setPreferences(new UserPreferences(this));
        // The id comes back as the first argument of the three-argument error signal, which
        // errorsReachFacade() compares.
        setErrorSourceId(4711);
    }
    // Keeps the argument for comparison and reports success without touching the state; tests that
    // need a signed-in method call setState() themselves.
    bool login(const QVariantMap &data) override
    {
        lastData = data;
        ++logins;
        return true;
    }
    bool logout() override { return true; }
    void requestZelkoRuntimeAccessToken() override { ++tokenRequests; }
    using LoginMethod::setStateQuietly;

    QVariantMap lastData;
    int logins = 0;
    int tokenRequests = 0;
};

} // namespace

// Qt Test runs the private slots in declaration order and repeats a test for each row of its
// "_data" slot. The tests build their own records and facades, so they share no state.
class TestLoginRecords : public QObject
{
    Q_OBJECT
private slots:
    void userFromClaims_data();
    void userFromClaims();
    void userKeepsFieldsNotInClaims();
    void userClearAndToJson();
    void preferencesSetters();
    void preferencesJson();
    void sortOrderFromOutside_data();
    void sortOrderFromOutside();
    void facadeWithoutMethod();
    void facadeMirrorsMethod();
    void facadeKeepsMethodNetwork();
    void errorsReachFacade();
    void isLoggedInNeedsIdle();
};

void TestLoginRecords::userFromClaims_data()
{
    QTest::addColumn<QByteArray>("claims");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("customerNumber");
    // The flag set as an integer. The rows fix the bits: "lehrer" alone gives 8, and is_school
    // with is_teacher gives 12, so the school flag is 4.
    QTest::addColumn<int>("attributes");

    QTest::newRow("realm roles") << QByteArray(R"({"sub":"abc","name":"N","realm_access":{"roles":["lehrer","offline_access"]}})")
                                 << "abc" << true << "N" << "" << 8;
    // Five known roles set five different bits, 1+2+4+8+16 = 31. The number 7 in the list is not a
    // string and must add nothing.
    QTest::newRow("all roles") << QByteArray(R"({"sub":"s","realm_access":{"roles":["aussendienst","referendar","schule","lehrer","lehrer-ohne-schule",7]}})")
                               << "s" << true << "" << "" << 31;
    // The presence of realm_access decides, even without roles: the numeric 12 beside it, which
    // counts in the "attribute number" row, is not used.
    QTest::newRow("realm without roles clears") << QByteArray(R"({"sub":"s","realm_access":{},"attributes":12})")
                                                << "s" << true << "" << "" << 0;
    QTest::newRow("unknown roles only") << QByteArray(R"({"sub":"s","realm_access":{"roles":["admin"]}})")
                                        << "s" << true << "" << "" << 0;
    // A false entry sets no bit, so the sum is 4+8 = 12.
    QTest::newRow("attribute object") << QByteArray(R"({"sub":"s","attributes":{"is_school":true,"is_teacher":true,"is_referendar":false}})")
                                      << "s" << true << "" << "" << 12;
    QTest::newRow("attribute number") << QByteArray(R"({"sub":"s","attributes":12})") << "s" << true << "" << "" << 12;
    // The customer number stands in as user id when there is no subject, but it does not make the
    // record valid.
    QTest::newRow("customer number only") << QByteArray(R"({"customer_number":"K-1"})") << "K-1" << false << "" << "K-1" << 0;
    QTest::newRow("camel customer number wins") << QByteArray(R"({"sub":"s","customerNumber":"A","customer_number":"B"})")
                                                << "s" << true << "" << "A" << 0;
    // An empty displayName still counts as given, so "name" is not consulted. The getter then
    // shows the e-mail address, not "N".
    QTest::newRow("empty displayName shows email") << QByteArray(R"({"sub":"s","displayName":"","email":"e@x.de","name":"N"})")
                                                   << "s" << true << "e@x.de" << "" << 0;
    QTest::newRow("display_name") << QByteArray(R"({"sub":"s","display_name":"D","name":"N"})") << "s" << true << "D" << "" << 0;
    QTest::newRow("name used") << QByteArray(R"({"sub":"s","name":"N"})") << "s" << true << "N" << "" << 0;
    // A subject that is not a string reads as missing; the number 17 is not converted to text.
    QTest::newRow("non-string sub") << QByteArray(R"({"sub":17})") << "" << false << "" << "" << 0;
}

void TestLoginRecords::userFromClaims()
{
    QFETCH(QByteArray, claims);
    User user;
    // One call announces one change, however many fields the claims fill.
    QSignalSpy changed(&user, &User::dataChanged);
    user.fromJson(QJsonDocument::fromJson(claims).object());
    QCOMPARE(changed.count(), 1);
    QTEST(user.userId(), "userId");
    QTEST(user.isValid(), "valid");
    QTEST(user.displayName(), "displayName");
    QTEST(user.customerNumber(), "customerNumber");
    QTEST(int(user.attributes()), "attributes");
    QCOMPARE(user.hasAttributes(), user.attributes() != User::NoAttribute);
    QCOMPARE(user.isLehrer(), user.attributes().testFlag(User::Lehrer));
    // Read by name through the meta-object, so a missing property would read as false and fail the
    // rows that set the school flag.
    QCOMPARE(user.property("isSchule").toBool(), user.attributes().testFlag(User::Schule));
}

void TestLoginRecords::userKeepsFieldsNotInClaims()
{
    User user;
    user.fromJson(json(R"({"sub":"s","email":"e@x.de","customerNumber":"K","attributes":8,"client":"pw","name":"N"})"));
    // A second claims set without those keys keeps them, except the display name, which
    // falls back to "name" and else becomes empty.
    user.fromJson(json(R"({"autologin":true})"));
    QCOMPARE(user.subject(), QStringLiteral("s"));
    QCOMPARE(user.email(), QStringLiteral("e@x.de"));
    QCOMPARE(user.customerNumber(), QStringLiteral("K"));
    QCOMPARE(int(user.attributes()), 8);
    // The "client" claim is what password() returns.
    QCOMPARE(user.password(), QByteArray("pw"));
    QCOMPARE(user.autologin(), true);
    QCOMPARE(user.displayName(), QStringLiteral("e@x.de")); // "name" missing: empty, shows the e-mail
}

void TestLoginRecords::userClearAndToJson()
{
    User user;
    QSignalSpy token(&user, &User::tokenChanged);
    user.setToken(QStringLiteral("a.b.c"));
    // Setting the same token again is no change and must emit nothing, hence the count of one.
    user.setToken(QStringLiteral("a.b.c"));
    QCOMPARE(token.count(), 1);
    user.fromJson(json(R"({"sub":"s","displayName":"D","email":"e","attributes":3,"pwRSA":"p","autologin":true})"));
    // toJson() adds its data under "user" to the object passed in and must leave the caller's
    // other keys alone.
    QJsonObject target{{QStringLiteral("keep"), 1}};
    const QJsonObject out = user.toJson(target).value(QStringLiteral("user")).toObject();
    QCOMPARE(target.value(QStringLiteral("keep")).toInt(), 1);
    QCOMPARE(out.value(QStringLiteral("sub")).toString(), QStringLiteral("s"));
    QCOMPARE(out.value(QStringLiteral("displayName")).toString(), QStringLiteral("D"));
    QCOMPARE(out.value(QStringLiteral("attributes")).toInt(), 3);
    // The password was read from "pwRSA" but is written under "client"; fromJson() accepts both
    // keys.
    QCOMPARE(out.value(QStringLiteral("client")).toString(), QStringLiteral("p"));
    QCOMPARE(out.value(QStringLiteral("autologin")).toBool(), true);

    // clear() is silent: neither dataChanged nor tokenChanged is emitted although both kinds of
    // data are emptied. Whoever needs to know of it must be told another way.
    QSignalSpy data(&user, &User::dataChanged);
    user.clear();
    QCOMPARE(data.count(), 0);
    QCOMPARE(token.count(), 1);
    QVERIFY(!user.isValid());
    QVERIFY(user.token().isEmpty());
    QVERIFY(user.userId().isEmpty());
    QVERIFY(user.displayName().isEmpty());
    QVERIFY(user.password().isEmpty());
    QVERIFY(!user.autologin());
    QCOMPARE(int(user.attributes()), 0);
}

void TestLoginRecords::preferencesSetters()
{
    UserPreferences prefs;
    QCOMPARE(prefs.kivoSortRole(), 266);
    QCOMPARE(prefs.kivoSortOrder(), Qt::AscendingOrder);
    QCOMPARE(prefs.kivoShowDemos(), true);
    QSignalSpy role(&prefs, &UserPreferences::kivoSortRoleChanged);
    QSignalSpy dirty(&prefs, &UserPreferences::dirtyChanged);

    // 266 is already the default, so this is no change: no signal, and the record stays clean.
    prefs.setKivoSortRole(266);
    QCOMPARE(role.count(), 0);
    QCOMPARE(dirty.count(), 0);
    QVERIFY(!prefs.dirty());

    prefs.setKivoSortRole(257);
    QCOMPARE(role.count(), 1);
    QCOMPARE(dirty.count(), 1);
    QVERIFY(prefs.dirty());

    // Already dirty: a further change announces dirty again, so a save in progress is followed by another.
    prefs.setKivoShowDemos(false);
    QCOMPARE(dirty.count(), 2);
    // Setting dirty to true announces even when it already was, while setting it to false
    // announces only a real change. The count therefore goes 2, 3, 4 and stays at 4.
    prefs.setDirty(true);
    QCOMPARE(dirty.count(), 3);
    prefs.setDirty(false);
    QCOMPARE(dirty.count(), 4);
    prefs.setDirty(false);
    QCOMPARE(dirty.count(), 4);
}

void TestLoginRecords::preferencesJson()
{
    UserPreferences prefs;
    prefs.setKivoSortRole(258);
    prefs.setKivoSortOrder(Qt::DescendingOrder);
    prefs.setKivoShowDemos(false);
    QJsonObject object;
    // toJson() both fills the object it is given and returns the same content.
    const QJsonObject copy = prefs.toJson(object);
    QCOMPARE(copy, object);
    QCOMPARE(object, json(R"({"previousSortRole":258,"previousSortOrder":1,"showDemos":false})"));

    // An empty object keeps the values, clears dirty and still announces all four.
    QVERIFY(prefs.dirty());
    QSignalSpy dirty(&prefs, &UserPreferences::dirtyChanged);
    QSignalSpy role(&prefs, &UserPreferences::kivoSortRoleChanged);
    QSignalSpy order(&prefs, &UserPreferences::kivoSortOrderChanged);
    QSignalSpy demos(&prefs, &UserPreferences::kivoShowDemosChanged);
    prefs.fromJson(QJsonObject());
    QVERIFY(!prefs.dirty());
    QCOMPARE(prefs.kivoSortRole(), 258);
    QCOMPARE(prefs.kivoSortOrder(), Qt::DescendingOrder);
    QCOMPARE(prefs.kivoShowDemos(), false);
    QCOMPARE(dirty.count() + role.count() + order.count() + demos.count(), 4);

    UserPreferences other;
    other.fromJson(object);
    QCOMPARE(other.kivoSortRole(), 258);
    QCOMPARE(other.kivoSortOrder(), Qt::DescendingOrder);
    QCOMPARE(other.kivoShowDemos(), false);

    // clear() restores the defaults and leaves the record clean, so a reset does not ask for a
    // save.
    other.clear();
    QCOMPARE(other.kivoSortRole(), 266);
    QCOMPARE(other.kivoSortOrder(), Qt::AscendingOrder);
    QCOMPARE(other.kivoShowDemos(), true);
    QVERIFY(!other.dirty());
}

// A stored or token-borne order that is not one of the two reads as the default; a value that
// is no integer keeps the current one.
void TestLoginRecords::sortOrderFromOutside_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<int>("order");
    // Integers other than 0 and 1 become ascending, the default. The last three rows hold no int
    // value, so the descending order set beforehand stays.
    QTest::newRow("ascending") << QJsonValue(0) << int(Qt::AscendingOrder);
    QTest::newRow("descending") << QJsonValue(1) << int(Qt::DescendingOrder);
    QTest::newRow("three") << QJsonValue(3) << int(Qt::AscendingOrder);
    QTest::newRow("minus one") << QJsonValue(-1) << int(Qt::AscendingOrder);
    QTest::newRow("largest integer") << QJsonValue(2147483647) << int(Qt::AscendingOrder);
    QTest::newRow("fraction") << QJsonValue(1.5) << int(Qt::DescendingOrder);
    QTest::newRow("beyond int") << QJsonValue(1e30) << int(Qt::DescendingOrder);
    QTest::newRow("text") << QJsonValue(QStringLiteral("0")) << int(Qt::DescendingOrder);
}

void TestLoginRecords::sortOrderFromOutside()
{
    QFETCH(QJsonValue, stored);
    QFETCH(int, order);
    UserPreferences prefs;
    // Starting from the non-default order makes the two outcomes distinguishable: a rejected
    // integer gives 0, a kept value gives 1.
    prefs.setKivoSortOrder(Qt::DescendingOrder);
    prefs.fromJson(QJsonObject{{QStringLiteral("previousSortOrder"), stored}});
    QCOMPARE(int(prefs.kivoSortOrder()), order);
    QJsonObject written;
    prefs.toJson(written);
    // What is written back is the order in use, so a stored 3 is saved again as 0.
    QCOMPARE(written.value(QStringLiteral("previousSortOrder")).toInt(), order);
}

void TestLoginRecords::facadeWithoutMethod()
{
    Login login;
    // Constructing a Login makes it the instance. With no active method its calls must answer
    // false, null or empty instead of reaching through a null pointer.
    QCOMPARE(Login::instance(), &login);
    QCOMPARE(Login::activeMethod(), nullptr);
    QCOMPARE(Login::activeUser(), nullptr);
    QVERIFY(!login.login());
    QVERIFY(!login.logout());
    login.update();
    login.requestZelkoRuntimeAccessToken();
    QCOMPARE(login.user(), nullptr);
    QCOMPARE(login.preferences(), nullptr);
    QCOMPARE(int(login.state()), 0);
    QVERIFY(!login.isLoggedIn());
    QVERIFY(!login.isValid());
    QVERIFY(login.userId().isEmpty());
    QVERIFY(login.token().isEmpty());
    QVERIFY(login.credentials().isEmpty());
}

void TestLoginRecords::facadeMirrorsMethod()
{
    Login login;
    auto *method = new FakeMethod(&login);
    QSignalSpy active(&login, &Login::activeChanged);
    QSignalSpy state(&login, &Login::stateChanged);
    // Activation marks the method active, lends it the facade's network manager and announces the
    // state once, even though the state value itself did not change.
    login.setActive(method);
    QCOMPARE(active.count(), 1);
    QCOMPARE(state.count(), 1);
    QVERIFY(method->active());
    QCOMPARE(method->network(), login.network());
    QCOMPARE(Login::activeMethod(), method);
    QCOMPARE(Login::activeUser(), method->user());

    // The same method again changes nothing.
    login.setActive(method);
    QCOMPARE(active.count(), 1);
    QCOMPARE(state.count(), 1);

    QSignalSpy loggedIn(&login, &Login::loggedIn);
    QSignalSpy loggedOut(&login, &Login::loggedOut);
    QSignalSpy browser(&login, &Login::browser);
    method->user()->setToken(QStringLiteral("x.y.z"));
    // Claims and token are separate: the ID and customer number come from here, login.token() from
    // setToken() above.
    method->user()->fromJson(json(R"({"sub":"u1","customerNumber":"K7"})"));
    method->setState(LoginMethod::Validated);
    emit method->loggedIn();
    emit method->browser(QUrl(QStringLiteral("http://127.0.0.1/logout")));
    emit method->loggedOut();
    QCOMPARE(state.count(), 2);
    QCOMPARE(int(login.state()), int(LoginMethod::Validated));
    QVERIFY(login.isLoggedIn());
    QVERIFY(login.isValid());
    QCOMPARE(login.userId(), QStringLiteral("u1"));
    QCOMPARE(login.customerNumber(), QStringLiteral("K7"));
    QCOMPARE(login.token(), QStringLiteral("x.y.z"));
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(browser.count(), 1);

    QVariantMap data{{QStringLiteral("k"), 1}};
    QVERIFY(login.login(data));
    QCOMPARE(method->lastData, data);
    QVERIFY(login.logout());
    login.requestZelkoRuntimeAccessToken();
    QCOMPARE(method->tokenRequests, 1);

    // Replacing the method disconnects and deactivates the old one.
    auto *other = new FakeMethod(&login);
    login.setActive(other);
    QVERIFY(!method->active());
    QVERIFY(other->active());
    // The old method's change must not reach the facade. The count goes from 2 to 3 by the switch
    // and to 4 when the method is set to null.
    method->setState(LoginMethod::Invalid);
    QCOMPARE(state.count(), 3); // only the switch itself
    login.setActive(nullptr);
    QCOMPARE(int(login.state()), 0);
    QCOMPARE(state.count(), 4);
}

void TestLoginRecords::facadeKeepsMethodNetwork()
{
    Login login;
    auto *method = new FakeMethod(&login);
    QNetworkAccessManager own;
    // A network manager set before activation is kept; the facade lends its own only to a method
    // without one, as facadeMirrorsMethod() shows.
    method->setNetwork(&own);
    login.setActive(method);
    QCOMPARE(method->network(), &own);
}

void TestLoginRecords::errorsReachFacade()
{
    Login login;
    auto *method = new FakeMethod(&login);
    login.setActive(method);
    // The name error is overloaded, so the argument list has to pick the signal.
    QSignalSpy methodError(method, QOverload<int, int, int>::of(&LoginMethod::error));
    QSignalSpy facadeError(&login, QOverload<int, int>::of(&Login::error));
    QSignalSpy errorChanged(method, &LoginMethod::errorChanged);
    QSignalSpy codeChanged(method, &LoginMethod::errorCodeChanged);

    // The method puts its source id in front, (4711, 64, 2), and the facade passes on (64, 2)
    // without it.
    method->onError(64, 2);
    QCOMPARE(errorChanged.count(), 1);
    QCOMPARE(codeChanged.count(), 1);
    QCOMPARE(methodError.count(), 1);
    QCOMPARE(methodError.at(0), (QVariantList{4711, 64, 2}));
    QCOMPARE(facadeError.count(), 1);
    QCOMPARE(facadeError.at(0), (QVariantList{64, 2}));
    QCOMPARE(login.error(), 64u);
    QCOMPARE(login.errorCode(), 2);

    // Resetting changes both values back to 0 and emits errorChanged a second time, but raises no
    // further error signal.
    method->noError();
    QCOMPARE(methodError.count(), 1);
    QCOMPARE(method->error(), 0);
    QCOMPARE(method->errorCode(), 0);
    QCOMPARE(errorChanged.count(), 2);
}

void TestLoginRecords::isLoggedInNeedsIdle()
{
    FakeMethod method;
    QVERIFY(!method.isLoggedIn());
    method.setState(LoginMethod::Cached);
    QVERIFY(method.isLoggedIn());
    // A busy method does not count as logged in, whatever its state; Cached counts again as soon
    // as it is idle.
    method.setBusy(true);
    QVERIFY(!method.isLoggedIn());
    method.setBusy(false);
    method.setState(LoginMethod::Invalid);
    QVERIFY(!method.isLoggedIn());
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestLoginRecords)
#include "tst_loginrecords.moc"
