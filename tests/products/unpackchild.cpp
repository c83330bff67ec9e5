// Unpacks one archive as the application does, in a process of its own, so that a test can kill
// it at any moment:  unpackchild <archive> <target> <staging root>
#include "packageunpacker.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 64;
    std::puts("started");
    std::fflush(stdout);
    const int result = ZelkoApp::PackageUnpacker::unpack(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                                         QString::fromLocal8Bit(argv[3]));
    std::printf("%d\n", result);
    return result == 0 ? 0 : 1;
}
