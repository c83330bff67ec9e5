// The desktop classes: back button filter, window notifier, the disk cache's expiry rule and the
// factory that installs it, the cookie jar, and the menu object's translation.

#include "applicationmenu.h"
#include "desktopintegration.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Counts the presses of non-modifier keys and the mouse presses that reach it.
class PressCounter : public QQuickItem
{
public:
    int keys = 0;
    int mouse = 0;
    int releases = 0;
    PressCounter()
    {
        // A QQuickItem accepts no mouse buttons by default. Without this the counter would stay at
        // 0 whether or not the filter took the press.
        setAcceptedMouseButtons(Qt::AllButtons);
        setFlag(ItemIsFocusScope);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // QTest sends a separate press for each modifier before the key itself. If those were
        // counted, Alt+Shift+Left would give 3 instead of the 1 that the test expects.
        if (event->key() != Qt::Key_Alt && event->key() != Qt::Key_Shift && event->key() != Qt::Key_Control)
            ++keys;
    }
    void mousePressEvent(QMouseEvent *) override { ++mouse; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// Describes a stored image. Without a valid expiry the date is left unset, which is the case the
// cache's own expiry rule is tested with. The save-to-disk mark is required, since
// QNetworkDiskCache prepares no device for an entry that lacks it.
QNetworkCacheMetaData entry(const QUrl &url, const QDateTime &expiry = QDateTime())
{
    QNetworkCacheMetaData data;
    data.setUrl(url);
    data.setSaveToDisk(true);
    data.setRawHeaders({{"Content-Type", "image/png"}});
    data.setLastModified(QDateTime::currentDateTimeUtc().addDays(-1));
    if (expiry.isValid())
        data.setExpirationDate(expiry);
    return data;
}

// Follows the cache's protocol: prepare() hands out a device, the body is written to it, and
// insert() gives it back, after which it belongs to the cache again and must not be used. A failed
// QVERIFY leaves only this helper; the calling test goes on, marked as failed.
void store(QNetworkDiskCache &cache, const QNetworkCacheMetaData &data, const QByteArray &body)
{
    QIODevice *device = cache.prepare(data);
    QVERIFY(device);
    device->write(body);
    cache.insert(device);
}

} // namespace

class TstDesktopIntegration : public QObject
{
    Q_OBJECT

private slots:
    // Left counts as back only with Alt and no other modifier, so the rows vary one thing at a
    // time: an added Shift, Ctrl in place of Alt, and the opposite arrow. The dedicated back key
    // needs no modifier.
    void backButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("back");
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier) << true;
        QTest::newRow("back key") << int(Qt::Key_Back) << int(Qt::NoModifier) << true;
        QTest::newRow("plain Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << false;
        QTest::newRow("Alt+Shift+Left") << int(Qt::Key_Left) << int(Qt::AltModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Right") << int(Qt::Key_Right) << int(Qt::AltModifier) << false;
    }

    // The filter is only constructed, never attached to the window, so it has to see the key by
    // itself. A press has exactly one of two results: the signal is emitted and the item gets
    // nothing, or the item gets the key and there is no signal.
    void backButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, back);
        BackButton filter;
        QSignalSpy pressed(&filter, &BackButton::pressed);
        QQuickWindow window;
        auto item = new PressCounter();
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(200, 200));
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        item->forceActiveFocus();
        // Keys go to the item with active focus. Sending them sooner would lose the press, and the
        // rows that expect the item to count 1 would fail.
        QTRY_VERIFY(item->hasActiveFocus());

        QTest::keyPress(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The release is sent before counting, so a filter that reacted to both halves of the
        // stroke would show 2 signals.
        QTest::keyRelease(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pressed.count(), back ? 1 : 0);
        QCOMPARE(item->keys, back ? 0 : 1);
    }

    void mouseBackButton()
    {
        BackButton filter;
        QSignalSpy pressed(&filter, &BackButton::pressed);
        QQuickWindow window;
        auto item = new PressCounter();
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(200, 200));
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The signal belongs to the press, which must not reach the item below; the release that
        // follows adds no second signal.
        QTest::mousePress(&window, Qt::BackButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(item->mouse, 0);
        QTest::mouseRelease(&window, Qt::BackButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(pressed.count(), 1);

        // Counter-check at the same point: the item does receive a left click, so the 0 above was
        // the filter's doing and not a missed position.
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(item->mouse, 1);
    }

    // The expected windowChanged counts run 1 for a target already in a window, 2 for a target
    // without one, 3 when that target enters the window, and 4 when the target is cleared. The
    // window is never shown: an item has a window as soon as it sits below its content item.
    void windowNotifier()
    {
        ZelkoApp::WindowNotifier notifier;
        QSignalSpy target(&notifier, &ZelkoApp::WindowNotifier::targetChanged);
        QSignalSpy window(&notifier, &ZelkoApp::WindowNotifier::windowChanged);
        QQuickWindow shown;
        QQuickItem inWindow(shown.contentItem());
        QQuickItem loose;

        // An item that already has a window: reported at once.
        notifier.setTarget(&inWindow);
        QCOMPARE(target.count(), 1);
        QCOMPARE(window.count(), 1);
        QCOMPARE(notifier.window(), &shown);
        // Setting the same target again must not emit, or a binding evaluated twice would look
        // like a change.
        notifier.setTarget(&inWindow);
        QCOMPARE(target.count(), 1);

        // An item without a window is followed until it gets one; the old target is let go.
        notifier.setTarget(&loose);
        QCOMPARE(window.count(), 2);
        QCOMPARE(notifier.window(), nullptr);
        // The former target leaves its window here. The count stays at 2, which shows that the
        // notifier no longer listens to it.
        inWindow.setParentItem(nullptr);
        QCOMPARE(window.count(), 2);
        loose.setParentItem(shown.contentItem());
        QCOMPARE(window.count(), 3);
        QCOMPARE(notifier.window(), &shown);

        notifier.setTarget(nullptr);
        QCOMPARE(notifier.window(), nullptr);
        QCOMPARE(window.count(), 4);
    }

    void diskCacheExpiry_data()
    {
        QTest::addColumn<bool>("withExpiry");
        QTest::newRow("no expiry from the server") << false;
        QTest::newRow("server expiry") << true;
    }

    // Writes through one cache object and reads through another on the same folder, so whatever is
    // found must have come from disk. A server's expiry has to survive unchanged; a missing one is
    // expected to become about 15 years from now.
    void diskCacheExpiry()
    {
        QFETCH(bool, withExpiry);
        QTemporaryDir folder;
        const QUrl url(QStringLiteral("https://cdn.example.test/cover.png"));
        const QDateTime serverExpiry = QDateTime::currentDateTimeUtc().addDays(3);
        {
            ZelkoApp::NetworkDiskCache cache;
            cache.setCacheDirectory(folder.path());
            store(cache, entry(url, withExpiry ? serverExpiry : QDateTime()), "png-bytes");
        }
        // A fresh cache object on the same folder, as each QML manager has.
        ZelkoApp::NetworkDiskCache cache;
        cache.setCacheDirectory(folder.path());
        const QNetworkCacheMetaData data = cache.metaData(url);
        QVERIFY(data.isValid());
        const QDateTime expected = withExpiry ? serverExpiry : QDateTime::currentDateTimeUtc().addYears(15);
        // The expected date is worked out after the entry was stored, so the two can differ by the
        // time spent in between. A minute of tolerance covers that.
        QVERIFY2(qAbs(data.expirationDate().secsTo(expected)) < 60, qPrintable(data.expirationDate().toString(Qt::ISODate)));
        // The device returned by data() belongs to the caller, hence the scoped pointer.
        QScopedPointer<QIODevice> body(cache.data(url));
        QVERIFY(body);
        QCOMPARE(body->readAll(), QByteArray("png-bytes"));

        // An entry stored by the plain cache without expiry gets one on its first read.
        if (!withExpiry) {
            const QUrl older(QStringLiteral("https://cdn.example.test/older.png"));
            QNetworkDiskCache plain;
            plain.setCacheDirectory(folder.path());
            store(plain, entry(older), "old");
            // Makes sure the entry really starts without an expiry; otherwise the next check would
            // prove nothing.
            QVERIFY(!plain.metaData(older).expirationDate().isValid());
            ZelkoApp::NetworkDiskCache ours;
            ours.setCacheDirectory(folder.path());
            QVERIFY(ours.metaData(older).expirationDate() > QDateTime::currentDateTimeUtc().addYears(14));
            // ... and keeps it on disk.
            QNetworkDiskCache again;
            // Reads with the plain Qt class, which adds no date of its own, so the expiry found
            // here must have been written back to the entry's file. The bound of 14 years leaves
            // room below the 15 that are set.
            again.setCacheDirectory(folder.path());
            QVERIFY(again.metaData(older).expirationDate() > QDateTime::currentDateTimeUtc().addYears(14));
        }
    }

    // The limit given to the factory, 314572800 bytes or 300 * 1024 * 1024, must arrive at the
    // cache of the manager it creates.
    void factoryManagers()
    {
        ZelkoApp::NetworkAccessManagerFactory factory(314572800);
        QScopedPointer<QNetworkAccessManager> manager(factory.create(nullptr));
        auto cache = qobject_cast<ZelkoApp::NetworkDiskCache *>(manager->cache());
        QVERIFY(cache);
        // As a child of the manager the cache is destroyed with it, so no one else may delete it.
        QCOMPARE(cache->parent(), manager.data());
        QCOMPARE(cache->maximumCacheSize(), qint64(314572800));
        // cleanPath() strips a trailing slash while QNetworkDiskCache reports its folder with one,
        // so the slash is added after cleaning.
        QCOMPARE(cache->cacheDirectory(),
                 QDir::cleanPath(QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0)
                                 + QStringLiteral("/cache")) + QLatin1Char('/'));
        QVERIFY(qobject_cast<Tamo::MobileComponents::PipeliningNetworkAccessManager *>(manager.data()));
    }

    void cookieJarClears()
    {
        ZelkoApp::CookieJar jar;
        const QUrl url(QStringLiteral("https://id.example.test/"));
        QNetworkCookie cookie("session", "abc");
        cookie.setDomain(QStringLiteral("id.example.test"));
        cookie.setPath(QStringLiteral("/"));
        QVERIFY(jar.setCookiesFromUrl({cookie}, url));
        // The cookie must be seen before clear(), or an empty jar afterwards could just mean that
        // it was never accepted.
        QCOMPARE(jar.cookiesForUrl(url).size(), 1);
        jar.clear();
        QVERIFY(jar.cookiesForUrl(url).isEmpty());
    }

    void menuBarTranslatesAndDeletesItself()
    {
        // Taken before any MenuBar exists, this shows that the German text below comes from the
        // object and not from a translation already loaded.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        // The platform's menu is missing for the first two attempts.
        int attempts = 0;
        // The replacement must be in place before the menu starts its attempts. It returns false
        // for calls 1 and 2 and true for call 3. It holds a reference to the local counter, so it
        // has to be taken out again before this function returns.
        ZelkoApp::ApplicationMenu::setPlatformTranslate([&attempts] { return ++attempts >= 3; });
        QPointer<ZelkoApp::MenuBar> menu = new ZelkoApp::MenuBar();
        // Installed at once, before the event loop runs.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
        QCOMPARE(attempts, 0);
        QElapsedTimer clock;
        clock.start();
        emit menu->initLater();
        // The signal only schedules the work: no attempt is made inside the emit, and the first
        // one needs the event loop, which the next line runs.
        QCOMPARE(attempts, 0);
        // QPointer turns null when the object is destroyed, so this waits for the menu to delete
        // itself after the successful attempt.
        QTRY_VERIFY_WITH_TIMEOUT(menu.isNull(), 5000);
        QCOMPARE(attempts, 3);
        // The attempts have to be spaced out. Three made in quick succession would reach the right
        // count but fail here.
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
        ZelkoApp::ApplicationMenu::setPlatformTranslate({});

        // This platform has no native menu to wait for: one attempt, then gone.
        QPointer<ZelkoApp::MenuBar> second = new ZelkoApp::MenuBar();
        emit second->initLater();
        // The built-in check is back in use, and the shorter limit of 2 seconds still has to be
        // enough for the object to go.
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 2000);
    }
};

// The tests open real windows, so they need a GUI application object and not just a core one.
QTEST_MAIN(TstDesktopIntegration)
#include "tst_desktopintegration.moc"
