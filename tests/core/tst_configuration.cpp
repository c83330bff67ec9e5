// Configuration, deployment settings, folders and the error registry.

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "paths.h"
#include "platformmanager.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Checks how deployment files, the settings built from them, the folder layout and the error
// registry behave, through Qt Test slots that run in declaration order within one process. A slot
// ending in _data supplies rows to the slot of the same name. The slots share one temporary folder
// and some process-wide state: the current deployment settings, an environment variable and the
// working folder. A test that changes such state puts it back at its end, because later tests
// compare against the defaults installed by initTestCase.
class TstConfiguration : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and deleted with the test object. Files stay between tests, so
    // reusing a name replaces what an earlier test wrote.
    QTemporaryDir m_dir;

    // Stops the run with qFatal because QVERIFY returns without a value and cannot be used in a
    // function that returns a QString. The file is closed when the function returns, so the
    // content is on disk before the caller uses the path. Truncation lets a test rewrite the same
    // name with shorter content.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Both names become part of the standard folders, as the expected ending
        // "/Zelko/brisa/external" in paths() shows, so they have to be set before ensurePaths().
        QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
        QCoreApplication::setApplicationName(QStringLiteral("brisa"));
        QVERIFY(m_dir.isValid());
        Tamo::PlatformManager::ensureInstance();
        // publisherHosts and configurationTable expect default values, so a known deployment is
        // installed before they run.
        DeploymentSettings::setCurrent(DeploymentSettings::defaults());
        Paths::ensurePaths();
    }

    // The fault column holds a fragment of the expected message, not the whole text, so wording
    // around it may change. Hosts have to be bare origins: https in general, plain http only for
    // the loopback names.
    void deploymentFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fault"); // empty: accepted

        QTest::newRow("loopback http") << QByteArray("{\"ssoHost\":\"http://127.0.0.1:9000\",\"keycloakHost\":\"http://localhost:9001\"}") << QString();
        QTest::newRow("https host") << QByteArray("{\"ssoHost\":\"https://www.example.test\"}") << QString();
        // No key is mandatory; an empty object is a valid deployment.
        QTest::newRow("empty object") << QByteArray("{}") << QString();
        QTest::newRow("not json") << QByteArray("{ssoHost: 1") << QStringLiteral("not valid JSON");
        QTest::newRow("array") << QByteArray("[]") << QStringLiteral("JSON object");
        // A misspelt key is an error rather than being ignored, otherwise the typo would silently
        // leave the default host in use.
        QTest::newRow("unknown key") << QByteArray("{\"ssoHots\":\"https://a.test\"}") << QStringLiteral("unknown key \"ssoHots\"");
        QTest::newRow("plain http elsewhere") << QByteArray("{\"ssoHost\":\"http://www.example.test\"}") << QStringLiteral("\"ssoHost\"");
        QTest::newRow("no host") << QByteArray("{\"bridgeHost\":\"https://\"}") << QStringLiteral("\"bridgeHost\"");
        // A loopback address excuses plain http but no other scheme.
        QTest::newRow("other scheme") << QByteArray("{\"updateHost\":\"ftp://127.0.0.1\"}") << QStringLiteral("\"updateHost\"");
        QTest::newRow("with path") << QByteArray("{\"ssoHost\":\"https://a.test/api\"}") << QStringLiteral("without a path");
        QTest::newRow("with query") << QByteArray("{\"ssoHost\":\"https://a.test/?realm=x\"}") << QStringLiteral("query");
        // QUrl tells an empty query from an absent one. Checking only whether the query text is
        // empty would let this trailing question mark through.
        QTest::newRow("with empty query") << QByteArray("{\"ssoHost\":\"https://a.test?\"}") << QStringLiteral("query");
        QTest::newRow("with fragment") << QByteArray("{\"bridgeHost\":\"https://a.test#x\"}") << QStringLiteral("fragment");
        QTest::newRow("credentials in url") << QByteArray("{\"ssoHost\":\"https://u:p@a.test\"}") << QStringLiteral("\"ssoHost\"");
        QTest::newRow("number for text") << QByteArray("{\"annotationBasicAuthUser\":5}") << QStringLiteral("must be a text");
        QTest::newRow("archive hosts") << QByteArray("{\"archiveHosts\":[\"https://files.a.test\",\"http://127.0.0.1:9\"]}") << QString();
        QTest::newRow("archive hosts not a list") << QByteArray("{\"archiveHosts\":\"https://files.a.test\"}") << QStringLiteral("\"archiveHosts\"");
        // Entries of the list follow the same rules as the single hosts, and the message names the
        // list's key.
        QTest::newRow("archive host over plain http") << QByteArray("{\"archiveHosts\":[\"http://files.a.test\"]}") << QStringLiteral("\"archiveHosts\"");
        QTest::newRow("archive host with path") << QByteArray("{\"archiveHosts\":[\"https://files.a.test/x\"]}") << QStringLiteral("without a path");
    }

    void deploymentFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        const QString path = writeFile(QStringLiteral("deployment.json"), content);
        DeploymentSettings settings;
        QString error;
        const bool ok = DeploymentSettings::fromFile(path, &settings, &error);
        QCOMPARE(ok, fault.isEmpty());
        // A rejected file must give a message that names the file and the fault and stays on one
        // line.
        if (!ok) {
            QVERIFY2(error.contains(path), qPrintable(error));
            QVERIFY2(error.contains(fault), qPrintable(error));
            QVERIFY(!error.contains(QLatin1Char('\n')));
        }
    }

    // Follows values from the file through fromFile() and setCurrent() to the getters of an
    // ApplicationSettings created afterwards. The input mixes forms on purpose: hosts with and
    // without a trailing slash, one relative and one absolute key path.
    void deploymentValuesReachTheConfiguration()
    {
        const QString path = writeFile(QStringLiteral("full.json"), "{\n"
            "            \"ssoHost\": \"http://127.0.0.1:1001/\", \"keycloakHost\": \"http://127.0.0.1:1002\",\n"
            "            \"bridgeHost\": \"http://127.0.0.1:1003\", \"annotationHost\": \"http://127.0.0.1:1004\",\n"
            "            \"updateHost\": \"http://127.0.0.1:1005\", \"annotationBasicAuthUser\": \"anno\",\n"
            "            \"annotationBasicAuthPassword\": \"secret\", \"archiveHeaderName\": \".example.test\",\n"
            "            \"publicKeyFile\": \"keys/pub.pem\", \"privateKeyFile\": \"/abs/priv.pem\",\n"
            "            \"demoProductNumber\": \"978-0-00-000000-0\", \"demoServiceId\": \"demo-svc-1\",\n"
            "            \"archiveHosts\": [\"https://files.example.test/\"]}");
        DeploymentSettings deployment;
        QString error;
        QVERIFY2(DeploymentSettings::fromFile(path, &deployment, &error), qPrintable(error));
        DeploymentSettings::setCurrent(deployment);
        ApplicationSettings settings;
        QCOMPARE(settings.ssoUrl(), QUrl(QStringLiteral("http://127.0.0.1:1001")));
        QCOMPARE(settings.keycloakUrl(), QUrl(QStringLiteral("http://127.0.0.1:1002")));
        QCOMPARE(settings.bridgeUrl(), QUrl(QStringLiteral("http://127.0.0.1:1003")));
        QCOMPARE(settings.annotationUrl(), QUrl(QStringLiteral("http://127.0.0.1:1004")));
        QCOMPARE(settings.updateUrl(), QUrl(QStringLiteral("http://127.0.0.1:1005")));
        QCOMPARE(settings.getApi(QStringLiteral("annotationBasicAuthUser")), QStringLiteral("anno"));
        QCOMPARE(settings.getApi(QStringLiteral("annotationBasicAuthPassword")), QStringLiteral("secret"));
        QCOMPARE(settings.archiveHeaderName(), QStringLiteral(".example.test"));
        // A relative key path is resolved against the folder of the deployment file, not the
        // working folder. The absolute path below is kept as written.
        QCOMPARE(settings.publicKeyFile(), m_dir.filePath(QStringLiteral("keys/pub.pem")));
        QCOMPARE(settings.privateKeyFile(), QStringLiteral("/abs/priv.pem"));
        QCOMPARE(settings.demoProductNumber(), QStringLiteral("978-0-00-000000-0"));
        QCOMPARE(settings.demoServiceId(), QStringLiteral("demo-svc-1"));
        QCOMPARE(deployment.archiveHosts, QList<QUrl>{QUrl(QStringLiteral("https://files.example.test"))});
        // Archive hosts are matched by origin; they are not publisher hosts.
        QVERIFY(deployment.isArchiveHostUrl(QUrl(QStringLiteral("https://files.example.test/a/b.zip"))));
        // The scheme is part of the origin, so the same host over http does not match. A sibling
        // under the same parent domain does not match either.
        QVERIFY(!deployment.isArchiveHostUrl(QUrl(QStringLiteral("http://files.example.test/a/b.zip"))));
        QVERIFY(!deployment.isArchiveHostUrl(QUrl(QStringLiteral("https://other.example.test/b.zip"))));
        QVERIFY(!settings.isPublisherUrl(QUrl(QStringLiteral("https://files.example.test/a/b.zip"))));
        // Later tests read the process-wide settings; configurationTable, for one, expects an
        // empty annotationBasicAuthUser.
        DeploymentSettings::setCurrent(DeploymentSettings::defaults());
    }

    // The environment variable takes precedence over the application folder, and locate() returns
    // its path even if nothing exists there. loadForRun() then fails instead of falling back to
    // the defaults, so a wrong path is noticed. Without the variable and without a file, the
    // defaults apply and loading succeeds.
    void locateFollowsTheEnvironment()
    {
        qputenv("BRISA_DEPLOYMENT", "/nowhere/deployment.json");
        QCOMPARE(DeploymentSettings::locate(QStringLiteral("/usr/bin")), QStringLiteral("/nowhere/deployment.json"));
        QString error;
        QVERIFY(!DeploymentSettings::loadForRun(QString(), &error));
        QVERIFY(error.contains(QLatin1String("/nowhere/deployment.json")));
        qunsetenv("BRISA_DEPLOYMENT");
        // In a full run deploymentFile has left a deployment.json one level above this bin folder,
        // and that file must not be picked up.
        QVERIFY(DeploymentSettings::locate(m_dir.path() + QStringLiteral("/bin")).isEmpty());
        QVERIFY(DeploymentSettings::loadForRun(m_dir.path() + QStringLiteral("/bin"), &error));
        QCOMPARE(DeploymentSettings::current().ssoHost, DeploymentSettings::defaults().ssoHost);
    }

    // Relies on the default hosts at ports 47801 and 47802. Scheme, host and port have to agree
    // while the path is free. Hosts are compared by name, so localhost does not stand in for
    // 127.0.0.1.
    void publisherHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("publisher");
        QTest::newRow("main server") << "http://127.0.0.1:47801/drm/api" << true;
        QTest::newRow("identity server") << "http://127.0.0.1:47802/auth/realms/x" << true;
        QTest::newRow("other port") << "http://127.0.0.1:9/drm" << false;
        QTest::newRow("other host") << "https://elsewhere.test/" << false;
        QTest::newRow("localhost alias is another origin") << "http://localhost:47801/" << false;
        QTest::newRow("empty") << "" << false;
    }

    void publisherHosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, publisher);
        ApplicationSettings settings;
        QCOMPARE(settings.isPublisherUrl(QUrl(url)), publisher);
    }

    void configurationTable()
    {
        ApplicationSettings settings;
        // Constructing the object makes it the one instance() returns, which is why each test can
        // work with its own local object.
        QCOMPARE(ApplicationSettings::instance(), &settings);
        // An unknown key and a known key without a value both give an empty string, so the caller
        // cannot tell them apart.
        QCOMPARE(settings.getApi(QStringLiteral("noSuchKey")), QString());
        QCOMPARE(settings.getApi(QStringLiteral("annotationBasicAuthUser")), QString());
        QCOMPARE(settings.licenseUrl(), QUrl(QStringLiteral("/drm/api/1.0/private/license/usage")));
        // %1 and %2 are placeholders still to be filled. QUrl stores a literal percent sign
        // encoded, as %251, so the comparison needs the decoded path.
        QCOMPARE(settings.refreshDownloadUrl().path(QUrl::FullyDecoded), QStringLiteral("/drm/api/1.0/private/license/usage/download/%1/%2"));
        QCOMPARE(settings.productUrl(), QStringLiteral("/catalog/api/1.0/public/produkt"));
        QCOMPARE(settings.serviceUrl(), QStringLiteral("/drm/api/1.0/public/service"));
        QCOMPARE(settings.getImagePath(QStringLiteral("logo.svg")), QUrl(QStringLiteral("qrc:/img/logo.svg")));
        QCOMPARE(settings.getKivoPath(QStringLiteral("42")), QUrl::fromLocalFile(Paths::kivo(QStringLiteral("42"))));
        QCOMPARE(settings.bodyColor(), QColor(QStringLiteral("#096088")));
        QCOMPARE(settings.toolbarColor(), QColor(QStringLiteral("#066089")));
        // The system version is read at run time, so the expected text holds on whichever release
        // runs the test.
        QCOMPARE(settings.useragent(), QStringLiteral("zelko-app/4.6.0.0 (Build 13; MacOS %1)").arg(QSysInfo::productVersion()));
        QVERIFY(settings.isDesktop() && settings.useWebengine() && !settings.useWebview() && !settings.isMobile());
    }

    // Only file URLs are renamed: to the MD5 of the whole URL text, a dot and the suffix. Web URLs
    // and empty input come back unchanged.
    void hashedFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const auto md5 = [](const char *text) {
            return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
        };
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("web") << "https://a.test/b.pdf" << "https://a.test/b.pdf";
        QTest::newRow("file") << "file:///a/b.pdf" << md5("file:///a/b.pdf") + ".pdf";
        // The query counts towards the digest but not the suffix: "b.pdf?x=1" still ends in
        // ".pdf", yet gets a different name from "b.pdf".
        QTest::newRow("file with query") << "file:///a/b.pdf?x=1" << md5("file:///a/b.pdf?x=1") + ".pdf";
        // The dot is added even without a suffix, so the name ends in a bare dot.
        QTest::newRow("no suffix") << "file:///a/README" << md5("file:///a/README") + ".";
    }

    void hashedFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        ApplicationSettings settings;
        QCOMPARE(settings.hashedFileName(url), expected);
    }

    // A local file is copied into the external folder under its hashed name and the URL of the
    // copy is returned. Web URLs and missing files come back unchanged.
    void externalPathReplacesTheCopy()
    {
        ApplicationSettings settings;
        const QString source = writeFile(QStringLiteral("doc.pdf"), "first");
        const QString url = QUrl::fromLocalFile(source).toString();
        const QString target = Paths::external() + QLatin1Char('/') + settings.hashedFileName(url);

        QCOMPARE(settings.externalPath(url), QStringLiteral("file:///") + target);
        // The same URL gives the same target, so the first copy is already in place. QFile::copy
        // does not overwrite, so the old copy has to be replaced explicitly or "first" would still
        // be read below.
        writeFile(QStringLiteral("doc.pdf"), "second");
        QCOMPARE(settings.externalPath(url), QStringLiteral("file:///") + target);
        QFile copy(target);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("second"));
        // Masks out the owner bits and expects nothing to remain: neither group nor others may
        // read the copy.
        QCOMPARE(copy.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        QCOMPARE(settings.externalPath(QStringLiteral("https://a.test/x")), QStringLiteral("https://a.test/x"));
        const QString missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.pdf"))).toString();
        QCOMPARE(settings.externalPath(missing), missing);
    }

    // Unlike externalPath(), the result is a plain path that QFile can open directly. A missing
    // source again returns the input unchanged.
    void windowsWebengineUrlRequest()
    {
        ApplicationSettings settings;
        const QString source = writeFile(QStringLiteral("page.html"), "<p>x</p>");
        const QString url = QUrl::fromLocalFile(source).toString();
        const QString copy = settings.windowsWebengineUrlRequest(url);
        QCOMPARE(copy, Paths::temp(QStringLiteral("Zelko")) + QLatin1Char('/') + settings.hashedFileName(url));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("<p>x</p>"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // A plain path is taken as it stands, relative to the working folder.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        QCOMPARE(settings.windowsWebengineUrlRequest(QStringLiteral("page.html")),
                 Paths::temp(QStringLiteral("Zelko")) + QStringLiteral("/page.html"));
        // A name that would leave the copy folder is replaced by its digest.
        const QString escaping = settings.windowsWebengineUrlRequest(QStringLiteral("../") + QFileInfo(m_dir.path()).fileName() + QStringLiteral("/page.html"));
        // The input leads out of the folder and back to the same existing page.html. The source is
        // therefore found, and only the name of the copy is under test.
        QVERIFY2(escaping.startsWith(Paths::temp(QStringLiteral("Zelko")) + QLatin1Char('/')), qPrintable(escaping));
        QVERIFY(!escaping.contains(QLatin1String("..")));
        // The working folder belongs to the whole process, so it is restored for the tests that
        // follow.
        QDir::setCurrent(previous);
        const QString missing = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.html"))).toString();
        QCOMPARE(settings.windowsWebengineUrlRequest(missing), missing);
    }

    void paths()
    {
        // A leading slash in the name makes no difference, and an empty name gives the folder
        // itself with a trailing slash.
        QCOMPARE(Paths::data(QStringLiteral("autologin.dat")), Paths::data(QStringLiteral("/autologin.dat")));
        QVERIFY(Paths::data(QString()).endsWith(QLatin1Char('/')));
        QVERIFY(Paths::kivo(QString()).endsWith(QLatin1String("kivos/")));
        QVERIFY(Paths::external().endsWith(QLatin1String("/Zelko/brisa/external")));
        QFileInfo temp(Paths::tempRoot());
        QVERIFY(temp.isDir() && !temp.isSymLink());
        // The mask 0x7077 keeps Qt's owner, group and other bits and drops the 0x0700 group, which
        // describes the current user. Only 0x7000 may remain, which is mode 0700.
        QCOMPARE(int(temp.permissions() & 0x7077), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(Paths::isSafeSegment(QStringLiteral("1234-abc")));
        // A segment is a single name: empty text, dot names, either kind of slash and control
        // characters such as a newline are refused.
        for (const char *bad : {"", ".", "..", "a/b", "..\\x", "a\nb"})
            QVERIFY2(!Paths::isSafeSegment(QString::fromLatin1(bad)), bad);
    }

    void hostileTempFolderFallsBack()
    {
        // Someone else's folder, or a symlink, at the preferred temporary place is not used.
        const QString preferred = QStringLiteral("%1/brisa-%2").arg(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).arg(::geteuid());
        // Clears a real folder, then a plain file or link, because QFile::link fails if the name
        // is taken.
        QDir(preferred).removeRecursively();
        QFile::remove(preferred);
        // The link leads to a folder of the same user, so a check that follows it would find the
        // right owner. The link itself has to be the reason for refusal.
        QVERIFY(QFile::link(m_dir.path(), preferred));
        const QString root = Paths::tempRoot();
        QVERIFY2(root != preferred && !root.startsWith(m_dir.path()), qPrintable(root));
        QVERIFY(QFileInfo(root).isDir());
        // Removes only the link, not the folder behind it. With the name free again, tempRoot()
        // returns to the preferred place, so the fallback is not remembered.
        QFile::remove(preferred);
        QCOMPARE(Paths::tempRoot(), preferred);
    }

    void strictlyInside()
    {
        const QString root = m_dir.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b")));
        QVERIFY(Paths::isStrictlyInside(root + QStringLiteral("/a"), root));
        // The root does not count as inside itself, so removeRecursivelyInside() cannot be used to
        // delete it.
        QVERIFY(!Paths::isStrictlyInside(root, root));
        QVERIFY(!Paths::isStrictlyInside(root + QStringLiteral("/"), root));
        QVERIFY(!Paths::isStrictlyInside(root + QStringLiteral("/a/../.."), root));
        // "rootx" shares the text prefix "root" but is a sibling; a bare prefix comparison would
        // accept it.
        QVERIFY(!Paths::isStrictlyInside(root + QStringLiteral("x"), root));
        // The link lies inside root but leads to its parent, so the decision has to rest on the
        // resolved path.
        QVERIFY(QFile::link(m_dir.path(), root + QStringLiteral("/escape")));
        QVERIFY(!Paths::isStrictlyInside(root + QStringLiteral("/escape"), root));
        // This path is m_dir itself; deleting it would take the files of the whole run along,
        // which the last check rules out.
        QVERIFY(!Paths::removeRecursivelyInside(root + QStringLiteral("/.."), root));
        QVERIFY(Paths::removeRecursivelyInside(root + QStringLiteral("/a"), root));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/a")));
        QVERIFY(QFileInfo::exists(m_dir.path()));
    }

    void errorRegistry()
    {
        ZelkoApp::ErrorHandler handler;
        QCOMPARE(ZelkoApp::ErrorHandler::instance(), &handler);
        ZelkoApp::ErrorSource source;
        source.id = 0;
        source.name = QStringLiteral("Test");
        source.messages.insert(1, {QStringLiteral("Erste Meldung"), QStringLiteral("KDM/D: %1")});
        source.messages.insert(404, {QStringLiteral("Andere Meldung"), QStringLiteral("FIX")});
        // The id 0 is refused, and the refused source leaves no entry behind. Registration through
        // the static function reaches the handler created above.
        QVERIFY(!ZelkoApp::ErrorHandler::registerSource(source));
        QVERIFY(!handler.contains(0));

        source.id = 7;
        QVERIFY(ZelkoApp::ErrorHandler::registerSource(source));
        ZelkoApp::ErrorSource replacement = source;
        replacement.name = QStringLiteral("Second");
        // Adding an id that is already present succeeds and replaces the earlier source.
        QVERIFY(handler.add(replacement));
        QCOMPARE(handler.get(7).name, QStringLiteral("Second"));

        QSignalSpy spy(&handler, &ZelkoApp::ErrorHandler::error);
        // The second argument picks the message and the third fills %1, giving "KDM/D: 404". The
        // message stored under key 404 plays no part here.
        QVERIFY(handler.handle(7, 1, 404));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(3).toString(), QStringLiteral("Erste Meldung"));
        QCOMPARE(spy.at(0).at(4).toString(), QStringLiteral("KDM/D: 404"));
        // Now 404 is the message key. Its template has no placeholder, so the 3 does not appear.
        QVERIFY(handler.handle(7, 404, 3));
        QCOMPARE(spy.at(1).at(4).toString(), QStringLiteral("FIX"));
        // An unknown message or an unknown source returns false and emits nothing, so the count
        // stays at 2.
        QVERIFY(!handler.handle(7, 2, 0));
        QVERIFY(!handler.handle(8, 1, 0));
        QCOMPARE(spy.count(), 2);
        // Where handle() refuses an unknown message, handleCode() still emits, here with the text
        // of message 1.
        QVERIFY(handler.handleCode(7, 99, 1));
        QCOMPARE(spy.at(2).at(3).toString(), QStringLiteral("Erste Meldung"));
        QVERIFY(handler.remove(7));
        QVERIFY(!handler.remove(7));
    }
};

// Creates a QCoreApplication, so the tests need no display. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TstConfiguration)
#include "tst_configuration.moc"
