// The product-list page and its cards in the real main window: sort links, grid, welcome text,
// card states, back texts and actions, and a logout while cards are in use. The store is fed from
// offline caches; a fake xdg-open records what is handed to the system.
#include "applicationsettings.h"
#include "kivomanager.h"
#include "kivomodels.h"
#include "login.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "paths.h"
#include "secureio.h"
#include "startup.h"
#include "user.h"
#include "userpreferences.h"

#include "fakeopener.h"
#include "storefixture.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace ZelkoApp;

namespace {

QStringList s_qmlWarnings;
QtMessageHandler s_previousHandler = nullptr;

// Every warning of the QML engine about a file or a script error is a fault here.
void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matches texts such as "Card.qml:12: TypeError". Debug and info messages are let through, so
    // console.log() in a QML file, which carries the same file and line, is not counted as a
    // fault.
    static const QRegularExpression engineWarning(QStringLiteral("\\.qml:\\d+|TypeError|ReferenceError|Cannot read property|Unable to assign"));
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(engineWarning))
        s_qmlWarnings.append(message);
    // Passing the message on keeps it in the normal output; recording alone would hide it until
    // cleanup().
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

QJsonObject package(const QString &aid, const QString &kind, const QString &title, qint64 size, bool update = false)
{
    QJsonObject entry{{QStringLiteral("kind"), kind},
                      {QStringLiteral("modified"), QStringLiteral("2021-01-01T00:00:00Z")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("aid"), aid},
                                                           {QStringLiteral("title"), title},
                                                           {QStringLiteral("entrypoint"), QStringLiteral("start.html")},
                                                           {QStringLiteral("size_uncompressed"), QString::number(size)}}}};
    // The older date is added only on request. It lies a year before "modified", and products
    // built without it are expected to show no update.
    if (update)
        entry.insert(QStringLiteral("previouslyModified"), QStringLiteral("2020-01-01T00:00:00Z"));
    return entry;
}

// The constructor lets tests write products as short brace lists with one to three texts after the
// id left to defaults where possible; the remaining fields are set by name afterwards.
struct Product
{
    Product(const QString &id, const QString &title, const QString &subtitle = QStringLiteral("Schülerbuch"))
        : id(id), title(title), subtitle(subtitle)
    {
    }
    QString id;
    QString title;
    QString subtitle;
    QString number;
    QString cover;
    QString fromDate = QStringLiteral("2021-01-01T00:00:00Z");
    int packages = 1;
    bool update = false;
};

QJsonObject entryOf(const Product &p)
{
    // The base package has 3 * 1024 * 1024 = 3145728 bytes and the extra one 2048, which the
    // card's back must show as 3 MB and 2 KB. Package ids come from the product id: K2 gives K2-1
    // and K2-2.
    QJsonArray list{package(p.id + QStringLiteral("-1"), QStringLiteral("base"), QStringLiteral("Grundpaket"), 3 * 1024 * 1024, p.update)};
    if (p.packages > 1)
        list.append(package(p.id + QStringLiteral("-2"), QStringLiteral("extra"), QStringLiteral("Zusatzpaket"), 2048));
    QJsonObject entry{{QStringLiteral("dienst_id"), p.id},
                      {QStringLiteral("titel"), p.title},
                      {QStringLiteral("untertitel"), p.subtitle},
                      {QStringLiteral("bestandteil"), QStringLiteral("Digitales Buch")},
                      {QStringLiteral("klassenstufe"), QStringLiteral("5")},
                      {QStringLiteral("from_date"), p.fromDate},
                      {QStringLiteral("application_list"), list}};
    // An empty number or cover leaves the key out altogether instead of sending an empty string,
    // so the bare card is tested with absent fields.
    if (!p.number.isEmpty())
        entry.insert(QStringLiteral("produktnummer"), p.number);
    if (!p.cover.isEmpty())
        entry.insert(QStringLiteral("cover_url"), p.cover);
    return entry;
}

// Items by object name through the visual tree: views and repeaters do not make their delegates
// object children.
void collectItems(QQuickItem *from, const QString &name, QList<QQuickItem *> *found)
{
    // A null start ends the search quietly, so the helpers below return an empty list or null for
    // it. An item is added before its children, which makes the outermost match the first.
    if (!from)
        return;
    if (from->objectName() == name)
        found->append(from);
    for (QQuickItem *child : from->childItems())
        collectItems(child, name, found);
}

QList<QQuickItem *> itemsNamed(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> found;
    collectItems(from, name, &found);
    return found;
}

QQuickItem *itemNamed(QQuickItem *from, const char *name)
{
    const QList<QQuickItem *> found = itemsNamed(from, QLatin1String(name));
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

class TstProductCards : public QObject
{
    Q_OBJECT

    QQuickView *m_view = nullptr;
    // Belongs to the view and goes with it, so it is valid only between initTestCase() and
    // cleanupTestCase().
    QQuickItem *m_root = nullptr;
    // The page sees the login only through the facade; a stand-in method keeps the sign-in panel
    // and its servers out of these tests.
    StandInLogin *m_method = nullptr;
    // Counts sign-ins, so that each gets its own user id and with it its own cache file and
    // preferences. No test sees products or a sort order left by an earlier one.
    int m_users = 0;

    KivoManager *store() const { return processObjects().kivoManager; }

    QObject *find(const char *name) const
    {
        // Two searches are needed: popups and other objects that are not visual children are found
        // through the QObject tree, delegates only through the visual tree. The warning names the
        // missing object, as callers use the result directly.
        QObject *object = m_root->findChild<QObject *>(QLatin1String(name));
        if (!object)
            object = itemNamed(m_root, name);
        if (!object)
            qWarning("no object named %s", name);
        return object;
    }

    QVariant eval(const QString &js) const
    {
        // Evaluated in the root item's context, so ids and context properties of the main window
        // are in reach. A failed expression gives an invalid value and a warning; if its text
        // holds, say, "ReferenceError", the message handler records it and cleanup() fails the
        // test.
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        // A result may arrive wrapped as a QJSValue; unwrapping lets callers use toInt() or
        // value<T>() directly.
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    KivoFilter *filter() const { return eval(QStringLiteral("kivoFilter")).value<KivoFilter *>(); }
    QQuickItem *grid() const { return m_root->findChild<QQuickItem *>(QStringLiteral("kivoGrid")); }

    void click(QQuickItem *item)
    {
        // Catches the null that part() returns for an absent card. The failure leaves only this
        // helper, so the calling test goes on to its next check.
        QVERIFY(item);
        QVERIFY(item->isVisible());
        QTest::qWait(50); // positioners lay out on the next frame
        // The centre is mapped to the scene because the click goes to the window, not to the item:
        // whatever lies on top at that point receives it, as with a real mouse.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void logout()
    {
        // Signs out only if there is a login or products left. The waits then cover both ends: the
        // facade reports the logout, and the model is back to its 25 placeholders.
        if (m_method->isLoggedIn() || store()->hasKivos())
            signOut();
        QTRY_VERIFY(!processObjects().login->isLoggedIn());
        QTRY_COMPARE(eval(QStringLiteral("kivoModel.count")).toInt(), 25);
    }

    // Signs a new user in whose offline cache holds these products; the store loads it itself.
    void login(const QList<Product> &products)
    {
        // Ids run card-user-1, card-user-2 and so on.
        const QString user = QStringLiteral("card-user-%1").arg(++m_users);
        QJsonArray array;
        for (const Product &p : products)
            array.append(entryOf(p));
        // The cache must be on disk before loggedIn is emitted, since the store reads it in answer
        // to that signal. An empty list writes no file and skips the wait below, so the caller
        // sees the page right after the sign-in.
        if (!products.isEmpty()) {
            const QString path = store()->offlineCachePath(user);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(SecureIO::saveToDisk(path, QJsonDocument(array).toJson(QJsonDocument::Compact)));
        }
        // Identity and state are set before the signal, so whoever reacts to loggedIn already
        // finds the new user and a valid state.
        m_method->setIdentity(user, QString());
        m_method->setState(LoginMethod::Validated);
        emit m_method->loggedIn();
        QVERIFY(processObjects().login->isLoggedIn());
        if (!products.isEmpty())
            QTRY_COMPARE(filter()->count(), products.size());
    }

    void signOut()
    {
        // The state changes before the signal, for the same reason as at sign-in. Nothing is
        // waited for here, which lets tests check what must happen at once.
        m_method->setState(LoginMethod::Invalid);
        emit m_method->loggedOut();
    }

    KivoData *record(const QString &id) const { return store()->kivos().value(id); }

    QQuickItem *card(const QString &id) const
    {
        const auto cards = itemsNamed(m_root, QStringLiteral("kivoDelegate"));
        // Positions change with sorting, so the product id decides. Delegates without a product
        // and invisible ones are passed over; null means that no card is shown yet, which callers
        // wait out with QTRY_VERIFY.
        for (QQuickItem *item : cards) {
            auto *kivo = item->property("kivoData").value<ZelkoApp::Kivo *>();
            if (kivo && kivo->dienstId() == id && item->isVisible())
                return item;
        }
        return nullptr;
    }

    QQuickItem *part(const QString &id, const char *name) const
    {
        QQuickItem *c = card(id);
        return c ? itemNamed(c, name) : nullptr;
    }

    // Turns a card by its buttons and waits until it has turned.
    void flip(const QString &id, bool toBack)
    {
        // The front carries "moreButton", the back "closeButton". The flag alone does not show
        // that the turn is over, so the angle must also reach 180 or 0 before the test clicks on
        // the side now facing the user.
        click(part(id, toBack ? "moreButton" : "closeButton"));
        QTRY_COMPARE(card(id)->property("flipped").toBool(), toBack);
        QTRY_COMPARE(card(id)->property("angle").toDouble(), toBack ? 180.0 : 0.0);
    }

    QStringList shownIds() const
    {
        // This is the order of the filter model, not of items on the screen, so it also covers
        // products whose cards are not created.
        QStringList ids;
        for (int i = 0; i < filter()->count(); ++i)
            ids.append(filter()->at(i)->dienstId());
        return ids;
    }

    QString linkLabel(int i) const
    {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid throughout the call to find().
        QObject *link = find(QByteArray("sortLink" + QByteArray::number(i)).constData());
        return link ? link->property("label").toString() : QString();
    }

    void saveScreenshot(const QString &name)
    {
        // The pictures go to the build folder for a look by eye. The test demands only that
        // grabbing and saving work; nothing is compared with a reference image.
        const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/products/screenshots");
        QDir().mkpath(folder);
        QTest::qWait(400); // animations settle
        const QImage shot = m_view->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        s_previousHandler = qInstallMessageHandler(recordQmlWarnings);
        m_method = new StandInLogin(processObjects().login);
        processObjects().login->setActive(m_method);
        m_view = new QQuickView();
        ZelkoApp::viewSetup(m_view);
        // With every receiver of quit() cut off, a Qt.quit() from QML cannot end the test run.
        QObject::disconnect(m_view->engine(), &QQmlEngine::quit, nullptr, nullptr);
        m_view->showNormal();
        // 950 wide: three whole columns of 300 with 25 on each side.
        m_view->resize(950, 1000);
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view));
        m_root = m_view->rootObject();
        QVERIFY(m_root);
        QTRY_COMPARE(m_root->width(), 950.0);
    }

    void init()
    {
        // Back online first, since a test may have stopped while offline.
        processObjects().networkStatus->change(true);
        logout();
        // pop(null) goes back to the first page however deep the stack is. The popups are closed
        // by name because an aborted test may have left any of them open, covering the cards of
        // the next one.
        eval(QStringLiteral("stackView.pop(null); errorPopup.close(); pleaseWaitMessage.close();"
                            " kivoDownload.close(); kivoRemove.close()"));
        QTRY_COMPARE(find("stackView")->property("busy").toBool(), false);
        QTRY_VERIFY(!find("errorPopup")->property("visible").toBool());
        FakeOpener::clear();
        // Emptied last, so warnings raised while the previous test is being cleared away are not
        // charged to the next.
        s_qmlWarnings.clear();
    }

    void cleanup()
    {
        QVERIFY2(s_qmlWarnings.isEmpty(), qPrintable(s_qmlWarnings.join(QLatin1Char('\n'))));
    }

    // Before any login: the placeholders stay out of the grid, which cannot be scrolled; the links
    // are disabled and the welcome text is hidden.
    void loggedOutPage()
    {
        // The model holds 25 placeholder rows while nobody is signed in; the filter lets none of
        // them through, so the grid stays empty.
        QCOMPARE(eval(QStringLiteral("kivoModel.count")).toInt(), 25);
        QCOMPARE(filter()->count(), 0);
        QCOMPARE(grid()->property("count").toInt(), 0);
        QVERIFY(!grid()->property("interactive").toBool());
        for (int i = 0; i < 4; ++i)
            QVERIFY(!find(QByteArray("sortLink" + QByteArray::number(i)).constData())->property("enabled").toBool());
        QVERIFY(!find("kivoPageOnboarding")->property("visible").toBool());
        QCOMPARE(linkLabel(0), QStringLiteral("Offline verfügbar"));
    }

    void sortLinks()
    {
        // The products are given in neither title nor German order, so the final check cannot pass
        // by leaving them as they came.
        login({{QStringLiteral("L1"), QStringLiteral("Zahlenland")}, {QStringLiteral("L2"), QStringLiteral("äußerst")},
               {QStringLiteral("L3"), QStringLiteral("Bücherwurm")}});
        QVERIFY(grid()->property("interactive").toBool());
        UserPreferences *preferences = processObjects().login->preferences();
        // The index is the number of the sort link; each click must set exactly this role and
        // order in both the preferences and the filter.
        const struct {
            int role;
            Qt::SortOrder order;
        } table[] = {{276, Qt::DescendingOrder}, {256, Qt::AscendingOrder}, {269, Qt::DescendingOrder}, {266, Qt::DescendingOrder}};
        const QStringList labels{QStringLiteral("Offline verfügbar"), QStringLiteral("Alle A-Z"), QStringLiteral("Zuletzt genutzt"), QStringLiteral("Neu")};
        // All four roles differ, so going from one link to the next always changes the role, and
        // the inner loop checks that the mark moves along and exactly one link carries it.
        for (int i : {1, 0, 3, 2}) {
            auto *link = qobject_cast<QQuickItem *>(find(QByteArray("sortLink" + QByteArray::number(i)).constData()));
            QVERIFY(link->isEnabled());
            QCOMPARE(link->property("label").toString(), labels.at(i));
            click(link);
            QTRY_COMPARE(preferences->kivoSortRole(), table[i].role);
            QCOMPARE(preferences->kivoSortOrder(), table[i].order);
            QCOMPARE(filter()->sortRole(), table[i].role);
            QCOMPARE(filter()->sortOrder(), table[i].order);
            for (int j = 0; j < 4; ++j)
                QCOMPARE(find(QByteArray("sortLink" + QByteArray::number(j)).constData())->property("active").toBool(), i == j);
        }
        // "Alle A-Z" in German order.
        click(qobject_cast<QQuickItem *>(find("sortLink1")));
        // German order puts "äußerst" before "Bücherwurm" and "Zahlenland". By code point the ä,
        // U+00E4, would come after Z and L2 would be last.
        QTRY_COMPARE(shownIds(), (QStringList{QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L1")}));
        // The role alone decides the underline.
        preferences->setKivoSortRole(266);
        // Link 3 sets role 266 with descending order; with ascending order it must still be the
        // marked one.
        preferences->setKivoSortOrder(Qt::AscendingOrder);
        QTRY_VERIFY(find("sortLink3")->property("active").toBool());
        QVERIFY(!find("sortLink1")->property("active").toBool());
    }

    void centredColumnsAndScrollToTop()
    {
        QList<Product> many;
        // Ids and titles are padded to two digits, G00 to G11, so that sorting as text gives the
        // order of the numbers.
        for (int i = 0; i < 12; ++i)
            many.append({QStringLiteral("G%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Band %1").arg(i, 2, 10, QLatin1Char('0'))});
        login(many);
        QQuickItem *view = grid();
        QCOMPARE(view->width(), 950.0);
        QTRY_VERIFY(card(QStringLiteral("G00")));
        // Three columns, 25 left on each side; each card sits 10 inside its cell.
        const auto lefts = [&] {
            // Collects the left edges of the cards that exist just now, rounded, sorted and
            // without repeats, which leaves one number per column. At 950 wide that is 25 + 10 =
            // 35, then 300 more for each column.
            QList<int> found;
            for (const Product &p : qAsConst(many)) {
                if (QQuickItem *c = card(p.id))
                    found.append(qRound(c->mapToItem(view, QPointF()).x()));
            }
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
            return found;
        };
        // Once the cards have settled after coming in.
        QTRY_COMPARE(lefts(), (QList<int>{35, 335, 635}));
        QTRY_VERIFY(find("kivoScrollBar")->property("visible").toBool());
        // The columns stay centred when the window changes its width under shown cards (a
        // restored session shows them before the window has its final size).
        for (const auto &step : {qMakePair(1280, QList<int>{50, 350, 650, 950}), qMakePair(360, QList<int>{40}),
                                 qMakePair(950, QList<int>{35, 335, 635})}) {
            // At 1280 four columns take 1200 and leave 40 on each side, so the first card starts
            // at 50. At 360 one column leaves 30 on each side, giving 40. The last step returns to
            // 950, the width the other tests count on.
            m_view->resize(step.first, 1000);
            QTRY_COMPARE(view->width(), qreal(step.first));
            QTRY_COMPARE(lefts(), step.second);
        }

        // A new order scrolls back to the top, also when only the role changes.
        UserPreferences *preferences = processObjects().login->preferences();
        for (int role : {269, 266}) {
            // The grid is scrolled away first and the test waits until it has left the top;
            // otherwise the check after the role change would hold without anything having
            // happened.
            view->setProperty("contentY", 600);
            QTRY_VERIFY(!view->property("atYBeginning").toBool());
            preferences->setKivoSortRole(role);
            QTRY_VERIFY(view->property("atYBeginning").toBool());
        }
        view->setProperty("contentY", 600);
        // Takes the opposite of whatever order is set, because setting the same value again would
        // be no change.
        preferences->setKivoSortOrder(preferences->kivoSortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
        QTRY_VERIFY(view->property("atYBeginning").toBool());
    }

    void welcomeText()
    {
        QObject *welcome = find("kivoPageOnboarding");
        QObject *delay = welcome->findChild<QObject *>(QStringLiteral("welcomeDelay"));
        QVERIFY(delay);
        QCOMPARE(delay->property("interval").toInt(), 5000);
        // No products, hence no wait in login(): the checks below see the delay while it is still
        // running.
        login({});
        QVERIFY(welcome->property("visible").toBool());
        QVERIFY(delay->property("running").toBool());
        // Hidden for as long as the 5 s run, shown when they have run. QML timers follow the
        // animation clock, which may run ahead of the wall clock, so the latter is no measure here.
        bool shownEarly = false;
        // Polls until the timer stops. The running flag is read before the opacity, and an early
        // appearance is remembered, so it is reported even if the text is hidden again by the end.
        QVERIFY(QTest::qWaitFor([&] {
            const bool running = delay->property("running").toBool();
            shownEarly = shownEarly || (running && welcome->property("opacity").toDouble() > 0);
            return !running;
        }, 15000));
        QVERIFY(!shownEarly);
        QTRY_COMPARE(welcome->property("opacity").toDouble(), 1.0);
        QCOMPARE(find("welcomeText")->property("text").toString(), QStringLiteral("Herzlich willkommen in der Brisa App"));
        const QFont font = find("welcomeText")->property("font").value<QFont>();
        QCOMPARE(font.family(), QStringLiteral("VantaHint"));
        QVERIFY(font.bold());
        // QFont only repeats the family that was asked for; QFontInfo tells the one really used.
        // If the font were not loaded, the check above would still pass and this one would show
        // the fallback.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("VantaHint"));
        saveScreenshot(QStringLiteral("welcome"));

        // Gone at once at logout.
        signOut();
        // Checked without waiting: the text must be invisible straight after the signal, while its
        // opacity may take time to reach zero.
        QVERIFY(!welcome->property("visible").toBool());
        QTRY_COMPARE(welcome->property("opacity").toDouble(), 0.0);
    }

    void cardStates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("busy"); // "", "downloading", "extracting", "recent"
        QTest::addColumn<QString>("shown"); // buttons shown: u(pdate) d(ownload) x (delete)
        QTest::addColumn<bool>("deleteEnabled");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("stateColour");

        // name() gives the form #rrggbb, the same as the card's colour is turned into below, so
        // both compare as text.
        const QString accent = QColor(ApplicationSettings().accentColor()).name();
        // Where the buttons lack an x, the deleteEnabled column has no effect, because the test
        // reads it only for a visible delete button.
        QTest::newRow("not installed") << 0 << false << "" << "d" << true << "" << accent;
        QTest::newRow("main package") << 1 << false << "" << "dx" << true << "" << accent;
        QTest::newRow("complete") << 2 << false << "" << "x" << true << "" << accent;
        QTest::newRow("complete with update") << 2 << true << "" << "ux" << true << "" << accent;
        QTest::newRow("downloading") << 1 << false << "downloading" << "dx" << false << "Produkt wird heruntergeladen." << accent;
        QTest::newRow("unpacking") << 1 << false << "extracting" << "dx" << false << "Produkt wird entpackt." << accent;
        QTest::newRow("recently downloaded") << 2 << false << "recent" << "x" << true
                                             << "Produkt ist erfolgreich heruntergeladen" << QStringLiteral("#008000");
    }

    void cardStates()
    {
        QFETCH(int, status);
        QFETCH(bool, update);
        QFETCH(QString, busy);
        QFETCH(QString, shown);
        QFETCH(bool, deleteEnabled);
        QFETCH(QString, stateText);
        QFETCH(QString, stateColour);

        Product p{QStringLiteral("C1"), QStringLiteral("Mathematik 5")};
        p.update = update;
        login({p});
        KivoData *product = record(QStringLiteral("C1"));
        // The status is set before the update check and the busy flags, so these act on a product
        // that is already in the row's state.
        product->setStatus(KivoData::KivoStatus(status));
        product->checkUpdateAvailable();
        if (busy == QLatin1String("downloading"))
            product->setDownloading(true);
        else if (busy == QLatin1String("extracting"))
            product->setExtracting(true);
        else if (busy == QLatin1String("recent"))
            product->setRecentlyDownloaded();
        QTRY_VERIFY(card(QStringLiteral("C1")));
        // Waits for the placeholder to go, as the parts of the card are compared without waiting
        // from here on.
        QTRY_COMPARE(part(QStringLiteral("C1"), "kivoPlaceholder")->isVisible(), false);
        QCOMPARE(card(QStringLiteral("C1"))->opacity(), 1.0);

        QCOMPARE(part(QStringLiteral("C1"), "updateButton")->isVisible(), shown.contains(QLatin1Char('u')));
        QCOMPARE(part(QStringLiteral("C1"), "downloadButton")->isVisible(), shown.contains(QLatin1Char('d')));
        QQuickItem *remove = part(QStringLiteral("C1"), "deleteButton");
        QCOMPARE(remove->isVisible(), shown.contains(QLatin1Char('x')));
        if (remove->isVisible()) {
            QCOMPARE(remove->isEnabled(), deleteEnabled);
            // A blocked delete button stays in place but is dimmed to 0.3. This happens in the two
            // busy rows, so the files of a product cannot be deleted from the card while they are
            // being loaded or unpacked.
            QCOMPARE(remove->opacity(), deleteEnabled ? 1.0 : 0.3);
        }
        QQuickItem *state = part(QStringLiteral("C1"), "stateLine");
        QCOMPARE(state->property("text").toString(), stateText);
        // The opacity is waited for because the line may fade in or out; the text itself has to be
        // right at once.
        QTRY_COMPARE(state->opacity(), stateText.isEmpty() ? 0.0 : 1.0);
        if (!stateText.isEmpty())
            QCOMPARE(state->property("color").value<QColor>().name(), stateColour);
        // Only the status decides here: with nothing installed the front is dimmed and the cover
        // cannot be clicked, while a running download changes neither.
        QCOMPARE(part(QStringLiteral("C1"), "frontContent")->opacity(), status == 0 ? 0.3 : 1.0);
        QCOMPARE(part(QStringLiteral("C1"), "coverButton")->isEnabled(), status != 0);
        // The tag is a C string; the QByteArray makes == compare the text and not the pointers.
        if (QByteArray(QTest::currentDataTag()) == "downloading")
            saveScreenshot(QStringLiteral("downloading"));
        // The busy flags are taken back, so that the logout in the next init() does not meet a
        // product still at work.
        if (busy == QLatin1String("downloading"))
            product->setDownloading(false);
        if (busy == QLatin1String("extracting"))
            product->setExtracting(false);
    }

    // A product with nothing but its id: no cover, texts or date, and no QML warning for it.
    void bareCard()
    {
        Product p{QStringLiteral("B0"), QString()};
        // The constructor fills in a subtitle and the struct a date, so both are cleared by hand.
        // Number and cover are empty anyway and do not get into the cache entry.
        p.subtitle.clear();
        p.fromDate.clear();
        login({p});
        QTRY_VERIFY(card(QStringLiteral("B0")));
        QQuickItem *cover = part(QStringLiteral("B0"), "cover");
        QVERIFY(cover->property("source").toUrl().toString().endsWith(QLatin1String("noImage.png")));
        QTRY_COMPARE(cover->property("status").toInt(), 1); // Image.Ready
        // The back shows neither an ISBN nor a title line.
        QVERIFY(!part(QStringLiteral("B0"), "isbnText")->isVisible());
        QVERIFY(!part(QStringLiteral("B0"), "backTitle")->property("visible").toBool());
    }

    void backTexts()
    {
        Product one{QStringLiteral("K1"), QStringLiteral("Deutsch 6")};
        one.number = QStringLiteral("978-3-12-345678-9");
        Product two{QStringLiteral("K2"), QStringLiteral("Englisch 7")};
        // K2 has what K1 lacks, a second package and an update, so each line that depends on these
        // is seen both present and absent.
        two.packages = 2;
        two.update = true;
        login({one, two});
        record(QStringLiteral("K2"))->setStatus(KivoData::MainPackage);
        record(QStringLiteral("K2"))->checkUpdateAvailable();
        QTRY_VERIFY(card(QStringLiteral("K1")) && card(QStringLiteral("K2")));

        const auto lines = [this](const QString &id) {
            QStringList texts;
            QQuickItem *details = part(id, "backDetails");
            // Takes the visible children that have a text property, in child order. Hidden lines
            // drop out, so the full comparison for K1 also proves that no extra line is shown.
            for (QQuickItem *child : details->childItems()) {
                const QVariant text = child->property("text");
                if (text.isValid() && child->isVisible())
                    texts.append(text.toString());
            }
            return texts;
        };
        // Flip K1 by its button; the flag lives on the facade.
        flip(QStringLiteral("K1"), true);
        QTRY_VERIFY(lines(QStringLiteral("K1")).contains(QStringLiteral("ISBN: 978-3-12-345678-9")));
        // The third line joins "bestandteil" and "klassenstufe" from the cache entry, "Digitales
        // Buch" and "5".
        QCOMPARE(lines(QStringLiteral("K1")), (QStringList{QStringLiteral("Deutsch 6"), QStringLiteral("Schülerbuch"),
                                                          QStringLiteral("Digitales Buch 5"), QStringLiteral("ISBN: 978-3-12-345678-9"),
                                                          QStringLiteral("Paketgröße: Grundpaket 3 MB")}));
        saveScreenshot(QStringLiteral("flipped"));
        flip(QStringLiteral("K1"), false);

        // K2 is never turned: the texts of its back can be read while its front is showing. Two
        // packages change the heading to the plural.
        const QStringList second = lines(QStringLiteral("K2"));
        QVERIFY2(second.contains(QStringLiteral("Paketgrößen: Grundpaket 3 MB")), qPrintable(second.join(QLatin1Char('|'))));
        QVERIFY(second.contains(QStringLiteral("Zusatzpaket 2 KB")));
        QVERIFY(second.contains(QStringLiteral("Für dieses Produkt ist ein Update verfügbar.")));
        QVERIFY(!lines(QStringLiteral("K1")).contains(QStringLiteral("Für dieses Produkt ist ein Update verfügbar.")));
    }

    void actions()
    {
        // The blank and the question mark in the id have to be encoded in the address: "A 1?x"
        // becomes A%201%3Fx. Left as it is, the question mark would begin a query and cut the id
        // short.
        Product a{QStringLiteral("A 1?x"), QStringLiteral("Aktion")};
        login({a});
        KivoData *product = record(QStringLiteral("A 1?x"));
        // With the main package installed, the download and delete buttons and the cover can all
        // be used, so one card serves every step.
        product->setStatus(KivoData::MainPackage);
        QTRY_VERIFY(card(QStringLiteral("A 1?x")));
        const QString id = QStringLiteral("A 1?x");
        QObject *errors = find("errorPopup");

        // Offline: error tags, nothing opened.
        processObjects().networkStatus->change(false);
        click(part(id, "downloadButton"));
        QTRY_VERIFY(errors->property("opened").toBool());
        QCOMPARE(errors->property("errorCode").toString(), QStringLiteral("QML/N: 1"));
        QVERIFY(!find("kivoDownload")->property("opened").toBool());
        eval(QStringLiteral("errorPopup.close()"));
        QTRY_VERIFY(!errors->property("visible").toBool());
        // The online button is on the back, so the card is turned here and turned back only after
        // the online step below.
        flip(id, true);
        click(part(id, "onlineButton"));
        QTRY_VERIFY(errors->property("opened").toBool());
        QCOMPARE(errors->property("errorCode").toString(), QStringLiteral("QML/N: 0"));
        eval(QStringLiteral("errorPopup.close()"));
        QTRY_VERIFY(!errors->property("visible").toBool());

        // Online: the product's page under the bridge host, the id as one encoded segment.
        processObjects().networkStatus->change(true);
        click(part(id, "onlineButton"));
        const QString bridge = processObjects().settings->bridgeUrl().toString();
        QTRY_COMPARE(FakeOpener::opened().size(), 1);
        QCOMPARE(FakeOpener::opened().first(), bridge + QStringLiteral("/A%201%3Fx"));
        flip(id, false);

        // A busy store: the waiting message, no dialog.
        store()->setBusy(true);
        click(part(id, "downloadButton"));
        QTRY_VERIFY(find("pleaseWaitMessage")->property("isOpen").toBool());
        QVERIFY(!find("kivoDownload")->property("opened").toBool());
        eval(QStringLiteral("pleaseWaitMessage.close()"));
        // Must be taken back before the next click, which would otherwise bring the waiting
        // message again instead of the dialog.
        store()->setBusy(false);
        QTRY_VERIFY(!find("pleaseWaitMessage")->property("visible").toBool());

        // Download and delete open their dialogs with this product.
        click(part(id, "downloadButton"));
        QTRY_VERIFY(find("kivoDownload")->property("opened").toBool());
        // Opening is not enough: the dialog must hold the product whose button was clicked, since
        // it acts on that one.
        QCOMPARE(find("kivoDownload")->property("kivoData").value<ZelkoApp::Kivo *>()->dienstId(), id);
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!find("kivoDownload")->property("visible").toBool());
        click(part(id, "deleteButton"));
        QTRY_VERIFY(find("kivoRemove")->property("opened").toBool());
        QCOMPARE(find("kivoRemove")->property("kivoData").value<ZelkoApp::Kivo *>()->dienstId(), id);
        eval(QStringLiteral("kivoRemove.close()"));
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());

        // The cover opens the product page and counts the use.
        click(part(id, "coverButton"));
        // Depth 2 is the list page with the product page on top.
        QTRY_COMPARE(find("stackView")->property("depth").toInt(), 2);
        QObject *page = eval(QStringLiteral("stackView.currentItem")).value<QObject *>();
        QCOMPARE(page->property("kivoId").toString(), id);
        QCOMPARE(page->property("entrypoint").toString(), QStringLiteral("start.html"));
        // Exactly one use: the clicks on the download, online and delete buttons before must not
        // have counted.
        QCOMPARE(product->clicks(), 1);
        // Still the single address from the online step, so the cover opened its page inside the
        // application and handed nothing to the system.
        QVERIFY(FakeOpener::opened().size() == 1);
    }

    // Under "Offline verfügbar" a download's end moves the card up.
    void statusChangeResorts()
    {
        login({{QStringLiteral("R1"), QStringLiteral("Atlas")}, {QStringLiteral("R2"), QStringLiteral("Biologie")},
               {QStringLiteral("R3"), QStringLiteral("Chemie")}});
        UserPreferences *preferences = processObjects().login->preferences();
        preferences->setKivoSortRole(276);
        preferences->setKivoSortOrder(Qt::DescendingOrder);
        QTRY_VERIFY(card(QStringLiteral("R1")));
        QStringList before = shownIds();
        // Nothing sorts the list again by hand; the changed status alone has to move the card.
        record(QStringLiteral("R1"))->setStatus(KivoData::CompletePackage);
        QTRY_COMPARE(shownIds().first(), QStringLiteral("R1"));
        record(QStringLiteral("R3"))->setStatus(KivoData::MainPackage);
        // Both products with files stand ahead of R2, which has none, and R3 goes before R1
        // although it holds just the main package.
        QTRY_COMPARE(shownIds().mid(0, 2), (QStringList{QStringLiteral("R3"), QStringLiteral("R1")}));
        Q_UNUSED(before)
    }

    // A logout while cards are in use: one flipped, a dialog holding another.
    void logoutWhileInUse()
    {
        QList<Product> products;
        for (int i = 0; i < 6; ++i)
            products.append({QStringLiteral("U%1").arg(i), QStringLiteral("Heft %1").arg(i)});
        login(products);
        // By title, so the state changes below move no card.
        processObjects().login->preferences()->setKivoSortRole(256);
        processObjects().login->preferences()->setKivoSortOrder(Qt::AscendingOrder);
        QTRY_VERIFY(card(QStringLiteral("U0")) && card(QStringLiteral("U1")));
        // The delete button is hidden while nothing is installed, so U1 needs a status before it
        // can be clicked.
        record(QStringLiteral("U1"))->setStatus(KivoData::MainPackage);
        record(QStringLiteral("U2"))->setDownloading(true);
        flip(QStringLiteral("U0"), true);
        click(part(QStringLiteral("U1"), "deleteButton"));
        QTRY_VERIFY(find("kivoRemove")->property("opened").toBool());
        QCOMPARE(eval(QStringLiteral("kivoModel.downloading")).toInt(), 1);

        // The bare signal is used instead of logout(), as nothing has been closed or turned back
        // beforehand; that is the state under test.
        signOut();
        QTRY_COMPARE(eval(QStringLiteral("kivoModel.count")).toInt(), 25);
        QCOMPARE(filter()->count(), 0);
        // U2 was never told that its download had ended, so the count must fall with the products
        // themselves.
        QCOMPARE(eval(QStringLiteral("kivoModel.downloading")).toInt(), 0);
        // The dialog's product goes with the facades; it does not dangle.
        QTRY_VERIFY(!find("kivoRemove")->property("kivoData").value<QObject *>());
        QTest::qWait(600); // the grid's remove transitions run out
        QCOMPARE(grid()->property("count").toInt(), 0);
    }

    void grid_screenshot()
    {
        QList<Product> products{{QStringLiteral("S1"), QStringLiteral("Mathematik 5"), QStringLiteral("Schülerbuch")},
                                {QStringLiteral("S2"), QStringLiteral("Übungsheft Deutsch"), QStringLiteral("Arbeitsheft")},
                                {QStringLiteral("S3"), QStringLiteral("englisch für Einsteiger"), QStringLiteral("Lehrerband")}};
        login(products);
        // Complete, main package only and not installed: the picture shows the three states side
        // by side. The titles add an umlaut capital and a lower-case beginning.
        record(QStringLiteral("S1"))->setStatus(KivoData::CompletePackage);
        record(QStringLiteral("S2"))->setStatus(KivoData::MainPackage);
        QTRY_VERIFY(card(QStringLiteral("S1")));
        saveScreenshot(QStringLiteral("grid"));
    }

    void cleanupTestCase()
    {
        // The window is deleted while the application object in main() still exists, which Qt
        // requires of windows. The root item goes with it.
        delete m_view;
        m_view = nullptr;
    }
};

int main(int argc, char *argv[])
{
    // Set before anything else, so that whatever follows the default locale is the same on every
    // machine.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZelkoApp::appInit();
    // Passing null puts Qt's default message handler back, so a handler set up to this point does
    // not stay in the chain that initTestCase() extends.
    qInstallMessageHandler(nullptr);
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    FakeOpener::install(Paths::tempRoot());
    // Created after the application object and so destroyed before it. A main() of its own is
    // needed because some set-up has to run before the application object exists, which the
    // ready-made test macros leave no room for.
    TstProductCards test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productcards.moc"
