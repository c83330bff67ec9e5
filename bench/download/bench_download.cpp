// Streams a large body from a loopback server with SimpleNet::FileDownload and with curl, one after
// the other on the same URL, and prints throughput, their ratio and the download's peak memory.
#include "filedownload.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Reads one numeric field from the process's own status file. The key carries its colon: for
// "VmRSS:" the line "VmRSS:  51200 kB" loses the key, is trimmed to "51200 kB" and gives 51200.
// The result is -1 when the file cannot be opened or has no such line.
qint64 statusKiB(const char *key)
{
    QFile file("/proc/self/status");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// A run starts out as failed with its figures at zero, so an early return needs no further
// marking: main sees ok as false, and mibPerSecond gives 0 instead of dividing by zero.
struct Run
{
    double seconds = 0;
    qint64 bytes = 0;
    bool ok = false;
    qint64 peakRssKiB = 0;
};

double mibPerSecond(const Run &run)
{
    return run.seconds > 0 ? run.bytes / 1048576.0 / run.seconds : 0;
}

Run runDownload(QNetworkAccessManager &network, const QUrl &url, const QString &target)
{
    Run run;
    SimpleNet::FileDownload download(&network);
    download.setWriteOnReceive(true);
    download.setUrl(url);
    download.setDestination(target);
    QEventLoop loop;
    QObject::connect(&download, &SimpleNet::Request::done, &loop, &QEventLoop::quit);
    QTimer sampler;
    sampler.setInterval(20);
    // The sampler runs on this thread's event loop, so it takes a reading about every 20 ms while
    // loop.exec() below is running and keeps the highest.
    QObject::connect(&sampler, &QTimer::timeout, [&] { run.peakRssKiB = qMax(run.peakRssKiB, statusKiB("VmRSS:")); });
    QElapsedTimer clock;
    clock.start();
    sampler.start();
    // Without a started request nothing would quit the loop, so a refusal returns before it is
    // entered.
    if (!download.request())
        return run;
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    sampler.stop();
    // One more reading covers the time since the last tick, and a download too short for the timer
    // to fire.
    run.peakRssKiB = qMax(run.peakRssKiB, statusKiB("VmRSS:"));
    run.bytes = QFileInfo(target).size();
    run.ok = download.hasFinished();
    if (!run.ok)
        std::printf("download failed: %s\n", qPrintable(download.errorMessage()));
    return run;
}

Run runCurl(const QUrl &url, const QString &target)
{
    Run run;
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    // --fail turns an HTTP error status into a non-zero exit code, and --noproxy matches the
    // NoProxy setting of the Qt side. The clock is already running, so curl's process start counts
    // in its time.
    curl.start("curl", {"--silent", "--show-error", "--fail", "--noproxy", "*", "--output", target,
                        QString::fromUtf8(url.toEncoded())});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
        std::printf("curl failed: %s\n", curl.readAllStandardError().constData());
        return run;
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.bytes = QFileInfo(target).size();
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"size", "Body size in MiB (default 1024).", "MiB", "1024"});
    parser.addOption({"rounds", "Rounds of each client; the best counts (default 3).", "n", "3"});
    parser.process(app);
    const qint64 size = parser.value("size").toLongLong() * 1048576;
    const int rounds = qMax(1, parser.value("rounds").toInt());

    QProcess server;
    server.start(BRISA_BODYSERVER, QStringList());
    if (!server.waitForStarted() || !server.waitForReadyRead(5000)) {
        std::printf("body server did not start\n");
        return 1;
    }
    const QByteArray first = server.readLine().trimmed();
    // The server's first line reads like "PORT 40123"; the text after the first five characters is
    // the number. Anything else, or a number beyond 65535, becomes 0 and is refused below.
    const quint16 port = first.startsWith("PORT ") ? first.mid(5).toUShort() : 0;
    if (!port) {
        std::printf("body server gave no port\n");
        return 1;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/large?size=%2").arg(port).arg(size));

    QTemporaryDir dir;
    const QString target = dir.filePath("body.bin");
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);

    // Warm the manager up with a small body so the idle figure includes its set-up.
    {
        const QUrl small(QStringLiteral("http://127.0.0.1:%1/large?size=65536").arg(port));
        runDownload(network, small, target);
        QFile::remove(target);
    }
    const qint64 idleKiB = statusKiB("VmRSS:");

    Run bestDownload, bestCurl;
    qint64 peakKiB = 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        const Run c = runCurl(url, target);
        QFile::remove(target);
        const Run d = runDownload(network, url, target);
        QFile::remove(target);
        // One failed or wrongly sized transfer in any round sets this to false for good and so
        // decides the exit code, even when the best runs are fine.
        ok = ok && c.ok && d.ok && c.bytes == size && d.bytes == size;
        std::printf("round %d: FileDownload %.0f MiB/s (%.2f s), curl %.0f MiB/s (%.2f s), peak RSS %lld KiB\n",
                    round + 1, mibPerSecond(d), d.seconds, mibPerSecond(c), c.seconds, d.peakRssKiB);
        std::fflush(stdout);
        // A failed best gives way to whatever comes next, a good one only to a faster good one:
        // 2.1 s, a failure and 1.9 s leave 1.9 s.
        if (!bestDownload.ok || (d.ok && d.seconds < bestDownload.seconds))
            bestDownload = d;
        if (!bestCurl.ok || (c.ok && c.seconds < bestCurl.seconds))
            bestCurl = c;
        peakKiB = qMax(peakKiB, d.peakRssKiB);
    }

    // The server sees the end of its standard input and has two seconds to exit before the program
    // goes on.
    server.closeWriteChannel();
    server.waitForFinished(2000);

    const double ratio = mibPerSecond(bestCurl) > 0 ? mibPerSecond(bestDownload) / mibPerSecond(bestCurl) : 0;
    const double growthMiB = (peakKiB - idleKiB) / 1024.0;
    std::printf("\nbody: %lld MiB, best of %d rounds\n", size / 1048576, rounds);
    std::printf("FileDownload (streaming): %.0f MiB/s\n", mibPerSecond(bestDownload));
    std::printf("curl:                     %.0f MiB/s\n", mibPerSecond(bestCurl));
    std::printf("throughput ratio:         %.2f (target >= 0.90)\n", ratio);
    std::printf("idle RSS:                 %.1f MiB\n", idleKiB / 1024.0);
    std::printf("peak RSS while streaming: %.1f MiB over all rounds (+%.1f MiB; target within 64 MiB)\n",
                peakKiB / 1024.0, growthMiB);
    std::printf("complete and sized:       %s\n", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
