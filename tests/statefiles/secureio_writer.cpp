// secureio_writer PATH: reads the numbered object at PATH (or starts at 0) and saves the next
// numbers one after the other until it is killed, printing each number once its save returned.

#include "secureio.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    int n = ZelkoApp::SecureIO::readFromDisk(path, false).value(QStringLiteral("n")).toInt();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ++n;
        // Large enough that a kill often lands inside a write.
        const QJsonObject object{{QStringLiteral("n"), n},
                                 {QStringLiteral("pad"), QString(40000 + n % 7, QLatin1Char('a' + n % 26))}};
        if (!ZelkoApp::SecureIO::saveToDisk(path, object, false))
            return 1;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
