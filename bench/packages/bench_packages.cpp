// (1) Unpacks a package of about 200 MB in 5,000 files (deflated text, incompressible media,
// nested folders, umlaut names) with the application's unpacking, unzip -qq and bsdtar -xf, in
// turn, each into a fresh folder on the archive's volume. (2) Downloads 1 GiB from a loopback
// server with the download manager and with curl sending the same headers, in turn. Prints each
// round, the best times and the ratios.
#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "kivodata.h"
#include "kivodownloadmanager.h"
#include "kivoserviceinfo.h"
#include "login.h"
#include "packageunpacker.h"
#include "paths.h"
#include "zipwriter.h"

#include <QOAuth2AuthorizationCodeFlow>

#include "oauthrequesthooks.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace ZelkoApp;

namespace {

// The key includes its colon, as in "VmRSS:"; the number after it is in KiB. A file that cannot be
// opened or a key that is not there gives -1.
qint64 statusKiB(const char *key)
{
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Builds the whole archive in memory and adds up the uncompressed sizes in *unpacked. Every fifth
// entry is media: 1,000 files of 150 KB on average make 150 MB, and 4,000 texts of about 12 KB add
// 48 MB, which gives the 200 MB or so of the whole package.
QByteArray makeArchive(qint64 *unpacked)
{
    static const char *const words[] = {"Gleichung", "Funktion", "Übung", "Lösung", "Aufgabe", "Kapitel",
                                         "Größe", "Wald", "Wiese", "Gewässer", "Satzglied", "Wortart"};
    // The fixed seed gives the same sizes and texts in every run, so that the results of separate
    // runs can be compared.
    QRandomGenerator random(7);
    ZipWriter writer;
    *unpacked = 0;
    for (int i = 0; i < 5000; ++i) {
        // The remainders spread the files over many folders, and the index in the file name keeps
        // each path unique. Entry 15 becomes inhalt/kapitel-15/abschnitt-1/übungen/medien-15.mp4,
        // entry 16 inhalt/kapitel-16/abschnitt-2/seiten/seite-16.txt.
        const QByteArray folder = "inhalt/kapitel-" + QByteArray::number(i % 25) + "/abschnitt-" + QByteArray::number(i % 7)
            + (i % 3 == 0 ? "/übungen" : "/seiten");
        ZipEntry entry;
        if (i % 5 == 0) {
            // Media: incompressible, 150 KB on average.
            QByteArray data(int(60000 + random.bounded(180000)), Qt::Uninitialized);
            for (int k = 0; k + 4 <= data.size(); k += 4) {
                const quint32 v = random.generate();
                memcpy(data.data() + k, &v, 4);
            }
            entry = ZipEntry::file(folder + "/medien-" + QByteArray::number(i) + (i % 2 ? ".mp4" : ".jpg"), data, i % 10 != 0);
        } else {
            // Text: about 12 KB, deflated.
            QByteArray data;
            const int size = int(4000 + random.bounded(16000));
            while (data.size() < size) {
                data += words[random.bounded(12)];
                data += random.bounded(8) == 0 ? "\n" : " ";
            }
            entry = ZipEntry::file(folder + "/seite-" + QByteArray::number(i) + (i % 2 ? "-größe.html" : ".txt"), data);
        }
        *unpacked += entry.data.size();
        writer.add(entry);
    }
    return writer.finish();
}

// Gives the wall time in seconds, process start included, or -1 when the program cannot be
// started, crashes or exits with an error. The wait has no time limit, so a tool that hangs holds
// up the benchmark.
double runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::printf("%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

// The smallest positive time, or -1 when no round succeeded. Failed rounds are stored as -1 and
// skipped: 2.5, -1 and 2.1 give 2.1.
double best(const QList<double> &values)
{
    double out = -1;
    for (double v : values)
        if (v > 0 && (out < 0 || v < out))
            out = v;
    return out;
}

// The status is 1 only when the archive cannot be written or no round of our own unpacking
// succeeds; a failed unzip or bsdtar is printed but leaves the status alone.
int unpackBenchmark(const QString &folder, int rounds)
{
    QTemporaryDir dir(folder + QStringLiteral("/bench-unpack-XXXXXX"));
    const QString archive = dir.filePath("paket.zip");
    qint64 unpacked = 0;
    {
        // The inner block frees the archive's bytes and closes the file, which writes out its
        // buffer, before a tool opens it.
        const QByteArray bytes = makeArchive(&unpacked);
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    std::printf("archive: %.0f MB in 5000 files, %.0f MB unpacked, in %s\n", QFileInfo(archive).size() / 1e6,
                unpacked / 1e6, qPrintable(dir.path()));
    QList<double> ours, unzip, bsdtar;
    for (int round = 0; round < rounds; ++round) {
        const QString a = dir.filePath("ours"), b = dir.filePath("unzip"), c = dir.filePath("bsdtar");
        QElapsedTimer clock;
        clock.start();
        const int result = PackageUnpacker::unpack(archive, a, dir.filePath("staging"));
        const double t = result == 0 ? clock.nsecsElapsed() / 1e9 : -1;
        if (result != 0)
            std::printf("unpacking failed: %d\n", result);
        ours.append(t);
        QDir().mkpath(b);
        unzip.append(runTool("unzip", {"-qq", archive, "-d", b}));
        // bsdtar changes into the folder named after -C, so it has to exist first; it is made
        // before runTool starts its clock.
        QDir().mkpath(c);
        bsdtar.append(runTool("bsdtar", {"-xf", archive, "-C", c}));
        std::printf("round %d: ours %.2f s, unzip %.2f s, bsdtar %.2f s\n", round + 1, ours.last(), unzip.last(),
                    bsdtar.last());
        std::fflush(stdout);
        for (const QString &path : {a, b, c})
            QDir(path).removeRecursively();
    }
    const double o = best(ours), u = best(unzip), t = best(bsdtar);
    std::printf("unpacking, best of %d: ours %.2f s, unzip %.2f s, bsdtar %.2f s\n", rounds, o, u, t);
    // These are ratios of times, so less is faster: 1.8 s against 2.0 s is 0.90x.
    std::printf("ours / unzip: %.2fx (target <= 1.0x), ours / bsdtar: %.2fx\n\n", o / u, o / t);
    return o > 0 ? 0 : 1;
}

int downloadBenchmark(const QString &folder, int rounds, qint64 mib)
{
    QProcess server;
    server.start(BRISA_BODYSERVER, QStringList());
    if (!server.waitForStarted() || !server.waitForReadyRead(5000))
        return 1;
    const QByteArray first = server.readLine().trimmed();
    const quint16 port = first.startsWith("PORT ") ? first.mid(5).toUShort() : 0;
    const qint64 size = mib * 1048576;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/large?size=%2").arg(port).arg(size));

    // The body server stands in for the publisher, so both tokens go with the archive.
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The order matters: the ApplicationSettings constructor copies its hosts and the archive
    // header name from the current deployment, so the local server has to be in place before the
    // object below is made.
    DeploymentSettings::setCurrent(deployment);
    ApplicationSettings settings;
    ErrorHandler errors;
    QOAuth2AuthorizationCodeFlow flow;
    flow.setToken(QStringLiteral("access-token-for-the-benchmark"));
    OAuthGlobalRequestHandler handler;
    auto *requestSettings = new OAuthRequestSettings(&handler);
    requestSettings->setAuth(&flow);
    handler.setSettings(requestSettings);
    const QString idToken = QStringLiteral("id-token-for-the-benchmark");

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    KivoData kivo;
    kivo.setLicenseInfo(QJsonObject{{"dienst_id", "bench"}});
    kivo.setServiceInfo(QJsonObject{{"id", "bench"}, {"application_list", QJsonArray{QJsonObject{{"kind", "base"}, {"data", QJsonObject{{"aid", "1"}}}}}}});
    kivo.setNetwork(deployment.ssoHost, &network);
    kivo.setDownloadInfo(QStringLiteral("bench-user"), idToken);
    kivo.setupDownloadManager();
    KivoDownloadManager *manager = kivo.downloadManager();
    AdditionalInfo *package = kivo.additionalInfo(0);
    const QString archive = manager->getDownloadLocation(package);

    // Downloads one URL through the manager and gives the seconds it took, or -1 when the file on
    // disk has the wrong size or the request never finished; the highest memory reading goes to
    // *peakKiB.
    const auto ownRun = [&](const QUrl &from, qint64 *peakKiB) -> double {
        package->url = from;
        QEventLoop loop;
        double seconds = -1;
        QElapsedTimer clock;
        QTimer sampler;
        sampler.setInterval(20);
        QObject::connect(&sampler, &QTimer::timeout, [&] { *peakKiB = qMax(*peakKiB, statusKiB("VmRSS:")); });
        // The archive is not a zip: its unpacking fails at once, which ends the run.
        QMetaObject::Connection failed = QObject::connect(manager, &KivoDownloadManager::failed, &loop, &QEventLoop::quit);
        clock.start();
        sampler.start();
        manager->download(package);
        // The last child in the list is taken as the request that download() has just made; each
        // run deletes its own at the end, so that old ones do not pile up under the manager.
        auto *request = manager->findChildren<DownloadRequest *>().value(manager->findChildren<DownloadRequest *>().size() - 1);
        QObject::connect(request, &SimpleNet::Request::finished, [&] {
            seconds = clock.nsecsElapsed() / 1e9;
            *peakKiB = qMax(*peakKiB, statusKiB("VmRSS:"));
            // For a query of size=65536 the part after the equals sign is 65536, the length
            // expected on disk. A mismatch becomes -1, which best() skips.
            if (QFileInfo(archive).size() != from.query().section('=', 1).toLongLong())
                seconds = -1;
        });
        loop.exec();
        QObject::disconnect(failed);
        sampler.stop();
        // The request's lambda refers to locals of this call, so the request must not outlive it.
        delete request;
        return seconds;
    };

    qint64 idle = 0;
    // This small download does the set-up of a first use, so that the idle figure below includes
    // it. Its peak goes into a variable that is not read afterwards.
    ownRun(QUrl(QStringLiteral("http://127.0.0.1:%1/large?size=65536").arg(port)), &idle);
    const qint64 idleKiB = statusKiB("VmRSS:");
    const QString curlTarget = folder + QStringLiteral("/bench-curl.bin");
    QList<double> ours, curl;
    qint64 peakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        curl.append(runTool("curl", {"--silent", "--show-error", "--fail", "--noproxy", "*", "--output", curlTarget,
                                     "-A", settings.useragent(), "-H", "Authorization: Bearer " + flow.token(),
                                     "-H", settings.archiveHeaderName() + ": " + idToken, QString::fromUtf8(url.toEncoded())}));
        QFile::remove(curlTarget);
        ours.append(ownRun(url, &peakKiB));
        std::printf("round %d: download %.0f MiB/s, curl %.0f MiB/s\n", round + 1, mib / ours.last(), mib / curl.last());
        std::fflush(stdout);
    }
    server.closeWriteChannel();
    server.waitForFinished(2000);
    const double o = best(ours), c = best(curl);
    // The ratio of speeds is the inverse ratio of times: 2.0 s for curl and 1.6 s for ours give
    // 2.0 / 1.6 = 1.25, so more is better here, unlike in the unpacking figures.
    std::printf("download of %lld MiB, best of %d: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (target >= 0.90)\n",
                mib, rounds, mib / o, mib / c, c / o);
    std::printf("idle RSS %.1f MiB, peak RSS while downloading %.1f MiB (+%.1f MiB; target within 64 MiB)\n",
                idleKiB / 1024.0, peakKiB / 1024.0, (peakKiB - idleKiB) / 1024.0);
    return o > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisa-bench"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"rounds", "Rounds of each tool; the best counts (default 3).", "n", "3"});
    parser.addOption({"download-mib", "Download size in MiB (default 1024).", "MiB", "1024"});
    parser.addOption({"folder", "Folder on the volume to measure (default: the data folder).", "path"});
    parser.addOption({"only", "unpack or download.", "part"});
    parser.process(app);
    // Drops Qt's log messages, among them those of the application's own classes, so that only the
    // printed results appear.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rounds = qMax(1, parser.value("rounds").toInt());
    const QString folder = parser.isSet("folder") ? parser.value("folder") : Paths::data();
    QDir().mkpath(folder);
    int status = 0;
    // Without --only both parts run, and so they do for a word other than the two known ones. The
    // statuses are joined with OR, so one failed part makes the exit code 1.
    if (parser.value("only") != QLatin1String("download"))
        status |= unpackBenchmark(folder, rounds);
    if (parser.value("only") != QLatin1String("unpack"))
        status |= downloadBenchmark(folder, rounds, parser.value("download-mib").toLongLong());
    return status;
}
