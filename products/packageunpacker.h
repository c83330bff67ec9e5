#pragma once

#include <QString>

#include <atomic>

namespace ZelkoApp {

// Unpacks a package archive into a product's content folder without ever leaving a mix behind.
// The whole archive is checked first (names, entry types, duplicates); the entries are then
// written into a staging copy of the content folder (hard links of the files already there) and
// the staging folder takes the content folder's place in one step. Files of the archive replace
// those of the same name, other files stay. Until the exchange the content folder is untouched:
// a failure or a killed process leaves it as it was.
class PackageUnpacker
{
public:
    enum Result {
        Ok = 0,
        Refused = -2001,        // a hostile or unusable entry: nothing was written
        WriteFailed = -2002,    // a folder, a file or its data could not be written
        ExchangeFailed = -2003, // the unpacked folder could not take the content folder's place
        Cancelled = -2004       // stopped from outside; the content folder is as it was
    };

    // Returns Ok, one of the codes above, or the zip library's error code (e.g. -1000: not a
    // zip, -105: a CRC mismatch). stagingRoot must lie on the volume of target. cancel, when
    // given, is polled between blocks of data.
    static int unpack(const QString &archive, const QString &target, const QString &stagingRoot,
                      const std::atomic_bool *cancel = nullptr, int workers = 0);

    // What a killed unpacking left in stagingRoot; called at start.
    static void removeLeftovers(const QString &stagingRoot);

    // Whether an archive entry name is acceptable on its own (relative, clean segments, no
    // backslash, no control characters, no drive letter).
    static bool isAcceptableName(const QString &name);
};

} // namespace ZelkoApp
