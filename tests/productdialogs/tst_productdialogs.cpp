// The download and remove dialogs of the main window, driven as a user drives them: products in
// each state, the buttons and check boxes they show, what a click asks of the product, Escape and
// clicks outside, closing and reopening during a download, the update question, the disk-space
// warning, removal, and a product that goes away under an open dialog.

#include "dialogwindow.h"
#include "kivodata.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <memory>

using ZelkoApp::AdditionalInfo;
using ZelkoApp::Kivo;
using ZelkoApp::KivoData;

// A product facade that records what the dialogs ask of it and then does it. QML finds these
// invokables before the facade's own of the same names.
class RecordingKivo : public Kivo
{
    Q_OBJECT
public:
    using Kivo::Kivo;
    QStringList calls;

    Q_INVOKABLE void download(int packageNumber)
    {
        calls << QStringLiteral("download(%1)").arg(packageNumber);
        Kivo::download(packageNumber);
    }
    Q_INVOKABLE void abortDownload()
    {
        calls << QStringLiteral("abortDownload");
        Kivo::abortDownload();
    }
    Q_INVOKABLE void remove()
    {
        calls << QStringLiteral("remove");
        Kivo::remove();
    }
    Q_INVOKABLE void updatePackages()
    {
        calls << QStringLiteral("updatePackages");
        Kivo::updatePackages();
    }
    Q_INVOKABLE void replaceTrackingJS()
    {
        calls << QStringLiteral("replaceTrackingJS");
        Kivo::replaceTrackingJS();
    }
    Q_INVOKABLE void clicked()
    {
        calls << QStringLiteral("clicked");
        Kivo::clicked();
    }
};


namespace {

struct PackageSpec
{
    const char *kind;
    const char *aid;
    const char *title;
    qlonglong sizeUncompressed;
};

QJsonObject serviceJson(const QString &serviceId, const QList<PackageSpec> &packages, const QDateTime &modified)
{
    QJsonArray list;
    for (const PackageSpec &p : packages) {
        list.append(QJsonObject{
            {QStringLiteral("kind"), QLatin1String(p.kind)},
            {QStringLiteral("type"), QStringLiteral("archive")},
            {QStringLiteral("size"), QStringLiteral("1000")},
            {QStringLiteral("modified"), modified.toString(Qt::ISODate)},
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("aid"), QLatin1String(p.aid)},
                         {QStringLiteral("title"), QLatin1String(p.title)},
                         {QStringLiteral("entrypoint"), QStringLiteral("index.html")},
                         {QStringLiteral("size_uncompressed"), QString::number(p.sizeUncompressed)},
                         {QStringLiteral("update_type"), QStringLiteral("full")}}},
        });
    }
    return QJsonObject{{QStringLiteral("id"), serviceId}, {QStringLiteral("application_list"), list}};
}

const QList<PackageSpec> twoPackages{{"base", "1", "Hauptpaket", 3 * 1024 * 1024}, {"media", "2", "Medienpaket", 5 * 1024 * 1024}};
const QDateTime firstRelease = QDateTime::fromString(QStringLiteral("2026-01-10T08:00:00Z"), Qt::ISODate);

} // namespace

class TstProductDialogs : public DialogWindow
{
    Q_OBJECT

    QObject m_products; // parent of the test's products and facades

    // A product with two packages (main and media) in the given state, behind a recording facade.
    RecordingKivo *product(KivoData::KivoStatus status, const QString &serviceId = QStringLiteral("svc-1"),
                           const QList<PackageSpec> &packages = twoPackages)
    {
        auto *data = new KivoData(&m_products);
        data->setLicenseInfo(QJsonObject{{QStringLiteral("dienst_id"), serviceId},
                                         {QStringLiteral("produktnummer"), QStringLiteral("978-3-12-999999-1")}});
        data->setProductInfo(QJsonObject{{QStringLiteral("titel"), QStringLiteral("Mathematik Übungsheft 7")}});
        data->setServiceInfo(serviceJson(serviceId, packages, firstRelease));
        data->setStatus(status);
        data->checkUpdateAvailable();
        return new RecordingKivo(data, &m_products);
    }

    // A newer release of every package on the server, as the service answer announces it.
    static void announceUpdate(Kivo *kivo, const QList<PackageSpec> &packages = twoPackages)
    {
        kivo->data()->setServiceInfo(serviceJson(kivo->dienstId(), packages, firstRelease.addDays(3)));
        kivo->data()->checkUpdateAvailable();
        QVERIFY(kivo->updateAvailable());
    }

    // A package downloading (or unpacking) at the given progress; the product's flags follow.
    static void setPackageState(Kivo *kivo, int row, bool downloading, bool extracting, int progress = 0)
    {
        AdditionalInfo *package = kivo->data()->additionalInfo(row);
        QVERIFY(package);
        package->downloading = downloading;
        package->extracting = extracting;
        package->downloadProgress = progress;
        kivo->data()->checkDownloading();
        kivo->data()->checkExtracting();
        emit kivo->data()->progressChanged();
    }

private slots:
    void initTestCase() { showWindow(); }

    void init()
    {
        setWidth(1280);
        qmlProblems().clear();
    }

    void cleanup()
    {
        closeAll();
        qDeleteAll(m_products.children());
        QVERIFY2(qmlProblems().isEmpty(), qPrintable(qmlProblems().join(QLatin1Char('\n'))));
    }

    // Buttons and check boxes of the real dialog, wide and narrow, for products in each state.
    // checks: per row "L" checked and locked, "x" checked and free, "-" unchecked and free.
    void stateTable_data()
    {
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("update");
        QTest::addColumn<int>("downloadingRow"); // -1: none
        QTest::addColumn<int>("extractingRow");
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<bool>("leftEnabled");
        QTest::addColumn<QString>("leftColour");
        QTest::addColumn<bool>("leftHighlighted");
        QTest::addColumn<QString>("rightText");
        QTest::addColumn<bool>("rightEnabled");
        QTest::addColumn<QString>("checks");

        const QString abort = QStringLiteral("gesamten Downloadvorgang abbrechen");
        const QString open = QStringLiteral("ÖFFNEN");
        const QString start = QStringLiteral("Download starten");
        const QString update = QStringLiteral("Update Starten");
        const QString blue = QStringLiteral("#066089");
        const QString green = QStringLiteral("#4caf50");
        for (bool narrow : {false, true}) {
            const QByteArray layout = narrow ? "narrow: " : "wide: ";
            QTest::newRow(layout + "nothing installed")
                << narrow << 0 << false << -1 << -1 << abort << false << blue << false << start << true << "L-";
            QTest::newRow(layout + "main package")
                << narrow << 1 << false << -1 << -1 << open << true << green << narrow << start << true << "L-";
            QTest::newRow(layout + "complete")
                << narrow << 2 << false << -1 << -1 << open << true << green << narrow << start << false << "LL";
            QTest::newRow(layout + "complete with update")
                << narrow << 2 << true << -1 << -1 << open << true << green << narrow << update << true << "LL";
            QTest::newRow(layout + "downloading the main package")
                << narrow << 0 << false << 0 << -1 << abort << true << blue << true << start << false << "L-";
            QTest::newRow(layout + "downloading the media package")
                << narrow << 1 << false << 1 << -1 << abort << true << blue << true << start << false << "LL";
            // While unpacking nothing can be started: the narrow right button too, whatever it reads.
            QTest::newRow(layout + "unpacking the main package")
                << narrow << 0 << false << -1 << 0 << abort << false << blue << false << start << false << "L-";
            QTest::newRow(layout + "unpacking an update")
                << narrow << 2 << true << -1 << 1 << (narrow ? open : abort) << false << blue << narrow
                << (narrow ? QStringLiteral("Entpacken") : update) << false << "LL";
        }
    }

    void stateTable()
    {
        QFETCH(bool, narrow);
        QFETCH(int, status);
        QFETCH(bool, update);
        QFETCH(int, downloadingRow);
        QFETCH(int, extractingRow);
        QFETCH(QString, leftText);
        QFETCH(bool, leftEnabled);
        QFETCH(QString, leftColour);
        QFETCH(bool, leftHighlighted);
        QFETCH(QString, rightText);
        QFETCH(bool, rightEnabled);
        QFETCH(QString, checks);

        setWidth(narrow ? 520 : 1280);
        RecordingKivo *kivo = product(KivoData::KivoStatus(status));
        if (update)
            announceUpdate(kivo);
        if (downloadingRow >= 0)
            setPackageState(kivo, downloadingRow, true, false, 40);
        if (extractingRow >= 0)
            setPackageState(kivo, extractingRow, false, true, 100);
        openDownload(kivo);

        const QString left = narrow ? QStringLiteral("narrowLeftButton") : QStringLiteral("leftButton");
        const QString right = narrow ? QStringLiteral("narrowRightButton") : QStringLiteral("rightButton");
        QVERIFY(dialogValue(left, "visible").toBool());
        QVERIFY(!dialogValue(narrow ? QStringLiteral("leftButton") : QStringLiteral("narrowLeftButton"), "visible").toBool());
        QCOMPARE(dialogValue(left, "text").toString(), leftText);
        QCOMPARE(dialogValue(left, "enabled").toBool(), leftEnabled);
        QCOMPARE(dialogValue(left, "colour").value<QColor>().name(), leftColour);
        QCOMPARE(dialogValue(left, "highlighted").toBool(), leftHighlighted);
        QCOMPARE(dialogValue(right, "text").toString(), rightText);
        QCOMPARE(dialogValue(right, "enabled").toBool(), rightEnabled);
        QCOMPARE(dialogValue(right, "colour").value<QColor>().name(), QStringLiteral("#066089"));

        QString shown;
        for (int row = 0; row < checks.size(); ++row) {
            const QString name = QStringLiteral("packageRow%1").arg(row);
            const bool checked = dialogValue(QStringLiteral("packageCheck%1").arg(row), "checked").toBool();
            const bool locked = dialogValue(name, "locked").toBool();
            shown += checked ? (locked ? QLatin1Char('L') : QLatin1Char('x')) : (locked ? QLatin1Char('?') : QLatin1Char('-'));
        }
        QCOMPARE(shown, checks);

        // A click on a locked box changes nothing; a free one follows the user.
        for (int row = 0; row < checks.size(); ++row) {
            clickDialog(QStringLiteral("packageCheck%1").arg(row));
            const bool checked = dialogValue(QStringLiteral("packageCheck%1").arg(row), "checked").toBool();
            QVERIFY2(checked == (checks.at(row) != QLatin1Char('x')), qPrintable(QString::number(row)));
        }
        QVERIFY(kivo->calls.isEmpty());
    }

    // The package rows as the user sees them: title and size, the label toggles the free box,
    // progress in green while unpacking.
    void packageRows()
    {
        RecordingKivo *kivo = product(KivoData::NoPackage);
        openDownload(kivo);
        QCOMPARE(dialogValue(QStringLiteral("downloadTitle"), "text").toString(),
                 QStringLiteral("Download: Mathematik Übungsheft 7"));
        QCOMPARE(dialogValue(QStringLiteral("packageLabel0"), "text").toString(), QStringLiteral("Hauptpaket (3 MB) "));
        QCOMPARE(dialogValue(QStringLiteral("packageLabel1"), "text").toString(), QStringLiteral("Medienpaket (5 MB) "));
        QVERIFY(dialogValue(QStringLiteral("freeSpace"), "text").toString()
                    .startsWith(QStringLiteral("Verfügbarer Speicherplatz auf diesem Gerät: ")));
        QCOMPARE(dialogValue(QStringLiteral("packageLabel1"), "color").value<QColor>().name(), QStringLiteral("#066089"));
        clickDialog(QStringLiteral("packageLabel1"));
        QVERIFY(dialogValue(QStringLiteral("packageCheck1"), "checked").toBool());
        QCOMPARE(dialogValue(QStringLiteral("packageLabel1"), "color").value<QColor>().name(), QStringLiteral("#000000"));
        clickDialog(QStringLiteral("packageLabel0"));
        QVERIFY(dialogValue(QStringLiteral("packageCheck0"), "checked").toBool());

        setPackageState(kivo, 0, true, false, 35);
        QTRY_COMPARE(dialogValue(QStringLiteral("packageProgress0"), "value").toDouble(), 0.35);
        QVERIFY(dialogValue(QStringLiteral("packageBusy0"), "running").toBool());
        QVERIFY(!dialogValue(QStringLiteral("packageBusy1"), "running").toBool());
        QCOMPARE(dialogValue(QStringLiteral("packageProgress1"), "value").toDouble(), 0.0);
        QCOMPARE(dialogValue(QStringLiteral("packageProgress0"), "fillColor").value<QColor>().name(), QStringLiteral("#066089"));
        setPackageState(kivo, 0, false, true, 100);
        QCOMPARE(dialogValue(QStringLiteral("packageProgress0"), "fillColor").value<QColor>().name(), QStringLiteral("#4caf50"));
        QVERIFY(dialogValue(QStringLiteral("packageBusy0"), "running").toBool());
    }

    // What each click asks of the product.
    void buttonClicks()
    {
        // Nothing installed: the checked packages, in row order.
        RecordingKivo *fresh = product(KivoData::NoPackage);
        openDownload(fresh);
        clickDialog(QStringLiteral("rightButton"));
        QCOMPARE(fresh->calls, QStringList{QStringLiteral("download(0)")});
        fresh->calls.clear();
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        QCOMPARE(fresh->calls, (QStringList{QStringLiteral("download(0)"), QStringLiteral("download(1)")}));
        fresh->calls.clear();
        // A disabled left button does nothing.
        clickDialog(QStringLiteral("leftButton"));
        QVERIFY(fresh->calls.isEmpty());

        // Downloading: the left button aborts, the right one is dead; the dialog stays.
        setPackageState(fresh, 0, true, false, 10);
        clickDialog(QStringLiteral("rightButton"));
        QVERIFY(fresh->calls.isEmpty());
        clickDialog(QStringLiteral("leftButton"));
        QCOMPARE(fresh->calls, QStringList{QStringLiteral("abortDownload")});
        QVERIFY(downloadOpen());
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!downloadOpen());

        // Installed: "ÖFFNEN" closes the dialog and opens the product page on its entry point.
        RecordingKivo *installed = product(KivoData::MainPackage, QStringLiteral("svc-2"));
        openDownload(installed);
        clickDialog(QStringLiteral("leftButton"));
        QTRY_VERIFY(!downloadOpen());
        QCOMPARE(installed->calls, (QStringList{QStringLiteral("replaceTrackingJS"), QStringLiteral("clicked")}));
        QTRY_COMPARE(find("stackView")->property("depth").toInt(), 2);
        QCOMPARE(eval(QStringLiteral("stackView.currentItem.kivoId")).toString(), QStringLiteral("svc-2"));
        QCOMPARE(eval(QStringLiteral("stackView.currentItem.entrypoint")).toString(), QStringLiteral("index.html"));
        QCOMPARE(installed->clicks(), 1);
        eval(QStringLiteral("stackView.pop(null)"));
        QTRY_COMPARE(find("stackView")->property("busy").toBool(), false);

        // The narrow buttons ask the same.
        setWidth(520);
        RecordingKivo *narrow = product(KivoData::NoPackage, QStringLiteral("svc-3"));
        openDownload(narrow);
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("narrowRightButton"));
        QCOMPARE(narrow->calls, (QStringList{QStringLiteral("download(0)"), QStringLiteral("download(1)")}));
        narrow->calls.clear();
        setPackageState(narrow, 1, true, false, 10);
        clickDialog(QStringLiteral("narrowLeftButton"));
        QCOMPARE(narrow->calls, QStringList{QStringLiteral("abortDownload")});
        narrow->calls.clear();
        // Unpacking an update: "Entpacken" starts nothing.
        setPackageState(narrow, 1, false, false);
        narrow->data()->setStatus(KivoData::CompletePackage);
        announceUpdate(narrow);
        setPackageState(narrow, 1, false, true, 100);
        QCOMPARE(dialogValue(QStringLiteral("narrowRightButton"), "text").toString(), QStringLiteral("Entpacken"));
        clickDialog(QStringLiteral("narrowRightButton"));
        QVERIFY(narrow->calls.isEmpty());
        QVERIFY(!eval(QStringLiteral("kivoDownload.contentItem.item.updateQuestion.isOpen")).toBool());
    }

    // Escape and clicks outside leave the dialog open; its own close button closes it and stops
    // nothing; reopened, it shows what happened meanwhile.
    void closingAndReopening()
    {
        RecordingKivo *kivo = product(KivoData::NoPackage);
        openDownload(kivo);
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        kivo->calls.clear();
        setPackageState(kivo, 0, true, false, 5);

        QTest::keyClick(m_view, Qt::Key_Escape);
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 780));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(1260, 60));
        QTest::qWait(300); // a closing popup would have started to go
        QVERIFY(downloadOpen());
        QVERIFY(find("kivoDownload")->property("opened").toBool());

        clickDialog(QStringLiteral("downloadClose"));
        QTRY_VERIFY(!downloadOpen());
        QVERIFY(kivo->calls.isEmpty());
        QVERIFY(kivo->downloading());

        // Meanwhile: the main package ends, the media package downloads.
        setPackageState(kivo, 0, false, false, 100);
        kivo->data()->setStatus(KivoData::MainPackage);
        setPackageState(kivo, 1, true, false, 60);
        QMetaObject::invokeMethod(find("kivoDownload"), "open");
        QTRY_VERIFY(find("kivoDownload")->property("opened").toBool());
        QTRY_COMPARE(dialogValue(QStringLiteral("packageProgress0"), "value").toDouble(), 1.0);
        QTRY_COMPARE(dialogValue(QStringLiteral("packageProgress1"), "value").toDouble(), 0.6);
        QVERIFY(dialogValue(QStringLiteral("packageCheck1"), "checked").toBool());
        QVERIFY(dialogValue(QStringLiteral("packageBusy1"), "running").toBool());
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "text").toString(),
                 QStringLiteral("gesamten Downloadvorgang abbrechen"));
        // The media package stays checked once it has finished.
        setPackageState(kivo, 1, false, false, 100);
        kivo->data()->setStatus(KivoData::CompletePackage);
        QVERIFY(dialogValue(QStringLiteral("packageCheck1"), "checked").toBool());
        QCOMPARE(dialogValue(QStringLiteral("leftButton"), "text").toString(), QStringLiteral("ÖFFNEN"));
    }

    // Another product set into the dialog gets its own rows; one that goes away leaves an empty,
    // inert dialog.
    void productGoesAway()
    {
        RecordingKivo *first = product(KivoData::MainPackage);
        openDownload(first);
        clickDialog(QStringLiteral("packageCheck1"));
        RecordingKivo *second = product(KivoData::NoPackage, QStringLiteral("svc-2"),
                                        {{"base", "1", "Nur ein Paket", 2048}});
        find("kivoDownload")->setProperty("kivoData", QVariant::fromValue<QObject *>(second));
        QTRY_COMPARE(dialogValue(QStringLiteral("packageRows"), "count").toInt(), 1);
        QCOMPARE(dialogValue(QStringLiteral("packageLabel0"), "text").toString(), QStringLiteral("Nur ein Paket (2 KB) "));

        // The product is destroyed under its facade (the store resets), then the facade itself
        // (the list model drops its rows at logout).
        delete second->data();
        QTRY_COMPARE(dialogValue(QStringLiteral("packageRows"), "count").toInt(), 0);
        QCOMPARE(dialogValue(QStringLiteral("downloadTitle"), "text").toString(), QStringLiteral("Download: "));
        find("kivoDownload")->setProperty("kivoData", QVariant::fromValue<QObject *>(first));
        QTRY_COMPARE(dialogValue(QStringLiteral("packageRows"), "count").toInt(), 2);
        delete first;
        QTRY_VERIFY(find("kivoDownload")->property("kivoData").value<QObject *>() == nullptr);
        QCOMPARE(dialogValue(QStringLiteral("packageRows"), "count").toInt(), 0);
        QCOMPARE(dialogValue(QStringLiteral("downloadTitle"), "text").toString(), QStringLiteral("Download: "));
        QVERIFY(!dialogValue(QStringLiteral("leftButton"), "enabled").toBool());
        clickDialog(QStringLiteral("rightButton"));
        eval(QStringLiteral("kivoDownload.updateNow(); kivoDownload.abortDownloading(); kivoDownload.downloadArchiveNew()"));
        // The remove dialog too.
        RecordingKivo *third = product(KivoData::MainPackage, QStringLiteral("svc-3"));
        openRemove(third);
        delete third;
        QTRY_VERIFY(find("kivoRemove")->property("kivoData").value<QObject *>() == nullptr);
        clickDialog(QStringLiteral("removeNow"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        // cleanup() checks that none of this raised a script error.
    }

    // "Update Starten" asks first; "Jetzt Updaten" updates, "Zurück" does nothing.
    void updateQuestion()
    {
        RecordingKivo *complete = product(KivoData::CompletePackage);
        announceUpdate(complete);
        openDownload(complete);
        QCOMPARE(dialogValue(QStringLiteral("rightButton"), "text").toString(), QStringLiteral("Update Starten"));
        clickDialog(QStringLiteral("rightButton"));
        QTRY_VERIFY(dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        QVERIFY(complete->calls.isEmpty());
        QCOMPARE(dialogValue(QStringLiteral("messageText"), "text").toString(),
                 QStringLiteral("Möchten Sie dieses Produkt Updaten?"));
        clickDialog(QStringLiteral("messageSecondButton"));
        QTRY_VERIFY(!dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        QVERIFY(complete->calls.isEmpty());
        QVERIFY(downloadOpen());

        clickDialog(QStringLiteral("rightButton"));
        QTRY_VERIFY(dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        clickDialog(QStringLiteral("messageFirstButton"));
        QTRY_VERIFY(!dialogValue(QStringLiteral("updateQuestion"), "visible").toBool());
        // A complete product: the facade's update takes every package.
        QCOMPARE(complete->calls, QStringList{QStringLiteral("updatePackages")});
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!downloadOpen());

        // The main package with an update: the facade's update takes it, the dialog adds the media
        // package the user checked.
        RecordingKivo *main = product(KivoData::MainPackage, QStringLiteral("svc-2"));
        announceUpdate(main);
        openDownload(main);
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        clickDialog(QStringLiteral("messageFirstButton"));
        QCOMPARE(main->calls, (QStringList{QStringLiteral("updatePackages"), QStringLiteral("download(1)")}));
    }

    // The warning that a package may not fit: only while the dialog is open, once per package and
    // opening, whatever rebuilds the rows.
    void diskSpaceWarning()
    {
        const qlonglong huge = Q_INT64_C(4) * 1024 * 1024 * 1024 * 1024 * 1024; // 4 PiB
        const QList<PackageSpec> packages{{"base", "1", "Hauptpaket", 1024}, {"media", "2", "Medienpaket", huge}};
        RecordingKivo *kivo = product(KivoData::NoPackage, QStringLiteral("svc-1"), packages);
        // Closed: no rows, no warning, also when the service record changes.
        find("kivoDownload")->setProperty("kivoData", QVariant::fromValue<QObject *>(kivo));
        kivo->data()->setServiceInfo(serviceJson(kivo->dienstId(), packages, firstRelease));
        QTest::qWait(200);
        QVERIFY(!errorShown());

        openDownload(kivo);
        QTRY_VERIFY(errorShown());
        QCOMPARE(find("errorPopup")->property("errorCode").toString(), QStringLiteral("1"));
        QCOMPARE(find("errorPopup")->property("errorLabel").toString(), QStringLiteral("Nicht genug Speicher!"));
        closeError();
        // Rows rebuilt while open: no second warning in this opening.
        kivo->data()->setServiceInfo(serviceJson(kivo->dienstId(), packages, firstRelease));
        QTRY_COMPARE(dialogValue(QStringLiteral("packageRows"), "count").toInt(), 2);
        QTest::qWait(200);
        QVERIFY(!errorShown());
        // Nothing is blocked.
        clickDialog(QStringLiteral("packageCheck1"));
        clickDialog(QStringLiteral("rightButton"));
        QCOMPARE(kivo->calls, (QStringList{QStringLiteral("download(0)"), QStringLiteral("download(1)")}));

        // Closed and rebuilt: nothing; the next opening warns once again.
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!downloadOpen());
        kivo->data()->setServiceInfo(serviceJson(kivo->dienstId(), packages, firstRelease));
        QTest::qWait(200);
        QVERIFY(!errorShown());
        QMetaObject::invokeMethod(find("kivoDownload"), "open");
        QTRY_VERIFY(errorShown());
        closeError();

        // A package that fits warns of nothing.
        eval(QStringLiteral("kivoDownload.close()"));
        QTRY_VERIFY(!downloadOpen());
        openDownload(product(KivoData::NoPackage, QStringLiteral("svc-2")));
        QTest::qWait(200);
        QVERIFY(!errorShown());
    }

    // The space rule itself, with an unknown amount of free space.
    void diskSpaceRule_data()
    {
        QTest::addColumn<double>("free");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("warns");
        QTest::newRow("plenty") << 1000.0 << 500.0 << false;
        QTest::newRow("just twice") << 1000.0 << 500.0 << false;
        QTest::newRow("less than twice") << 999.0 << 500.0 << true;
        QTest::newRow("none free") << 0.0 << 1.0 << true;
        QTest::newRow("unknown free space") << -1.0 << 500.0 << false;
        QTest::newRow("empty package") << 0.0 << 0.0 << false;
    }

    void diskSpaceRule()
    {
        QFETCH(double, free);
        QFETCH(double, size);
        QFETCH(bool, warns);
        QObject *rules = eval(QStringLiteral("Qt.createQmlObject('import QtQml 2.15; import \"qrc:/qml/downloadrules.js\" as Rules;"
                                             " QtObject { function lacks(f, s) { return Rules.lacksSpace(f, s) } }', root)"))
                             .value<QObject *>();
        QVERIFY(rules);
        QVariant result;
        QMetaObject::invokeMethod(rules, "lacks", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, free), Q_ARG(QVariant, size));
        QCOMPARE(result.toBool(), warns);
        delete rules;
    }

    // "Zurück" and the backdrop remove nothing; "Jetzt löschen" aborts a running download first.
    void removeDialog()
    {
        RecordingKivo *kivo = product(KivoData::CompletePackage);
        openRemove(kivo);
        QCOMPARE(dialogValue(QStringLiteral("removeText"), "text", "kivoRemove").toString(),
                 QStringLiteral("Möchten Sie dieses Produkt von Ihrem Gerät löschen? Bitte synchronisieren Sie ggf. "
                                "Ihre Anmerkungen und Notizen im Produkt."));
        QCOMPARE(find("kivoRemove")->property("width").toDouble(), 400.0);
        clickDialog(QStringLiteral("removeBack"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QVERIFY(kivo->calls.isEmpty());

        // The backdrop (narrow, where it covers the page) closes it too.
        setWidth(520);
        openRemove(kivo);
        QQuickItem *backdrop = dialogItem(QStringLiteral("removeBackdrop"), "kivoRemove");
        QVERIFY(backdrop);
        QCOMPARE(backdrop->width(), 520.0);
        const QPointF corner = backdrop->mapToScene(QPointF(10, 10));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, corner.toPoint());
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QVERIFY(kivo->calls.isEmpty());

        // Installed and idle: removed only.
        openRemove(kivo);
        clickDialog(QStringLiteral("removeNow"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QCOMPARE(kivo->calls, QStringList{QStringLiteral("remove")});

        // Downloading: the transfer is aborted before the product goes.
        setWidth(1280);
        RecordingKivo *running = product(KivoData::MainPackage, QStringLiteral("svc-2"));
        setPackageState(running, 1, true, false, 50);
        openRemove(running);
        clickDialog(QStringLiteral("removeNow"), "kivoRemove");
        QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
        QCOMPARE(running->calls, (QStringList{QStringLiteral("abortDownload"), QStringLiteral("remove")}));
    }

    // Both dialogs during a download, wide and narrow, for a person to look at.
    void screenshots()
    {
        for (int width : {1280, 520}) {
            setWidth(width);
            RecordingKivo *kivo = product(KivoData::NoPackage);
            openDownload(kivo);
            clickDialog(QStringLiteral("packageCheck1"));
            setPackageState(kivo, 0, true, false, 45);
            const QString suffix = width > 630 ? QStringLiteral("wide") : QStringLiteral("narrow");
            saveScreenshot(QStringLiteral("download-") + suffix);
            eval(QStringLiteral("kivoDownload.close()"));
            QTRY_VERIFY(!downloadOpen());
            openRemove(kivo);
            saveScreenshot(QStringLiteral("remove-") + suffix);
            eval(QStringLiteral("kivoRemove.close()"));
            QTRY_VERIFY(!find("kivoRemove")->property("visible").toBool());
            qDeleteAll(m_products.children());
        }
    }
};

int main(int argc, char *argv[])
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZelkoApp::appInit();
    recordQmlProblems();
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    TstProductDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productdialogs.moc"
