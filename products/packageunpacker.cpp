/*
 * Builds the new content folder beside the old one in passes: check the archive's entry list, fill
 * the staging folder from what is installed, make the archive's folders on the calling thread,
 * write its files on several threads, then rename. An entry's position in the central directory
 * ties the passes together, because each worker opens the archive anew and finds its files by
 * counting. The workers share the entry and owner lists, which nobody changes while they run, and
 * two atomics for the first error and the stop signal. Folders must exist before the workers
 * start, since writing a file does not make its parent.
 */
#include "packageunpacker.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QVector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ZelkoApp {

namespace {

// Block size for copying and unpacking. It also sets how soon a cancel is noticed inside a large
// file, since writeEntry() polls once per block.
constexpr int BufferSize = 256 * 1024;

struct Entry
{
    int index = 0;
    QString name; // without a trailing "/"
    bool folder = false;
    // Unpacked size as the central directory declares it; writeEntry() compares it with the bytes
    // really written.
    qint64 size = 0;
};

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A null pointer means the run cannot be cancelled. Relaxed order is enough, because the flag
// announces no other data that a thread would have to see with it.
bool cancelled(const std::atomic_bool *cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Callback for nftw(), where a non-zero return ends the walk. An entry that is already gone counts
// as removed, since only its absence matters.
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

// Removes path and everything below it without following links; true when nothing is left.
bool removeTree(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    // lstat() reports a link as a link, so a link to a folder is unlinked here and the folder it
    // points to keeps its content.
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.constData()) == 0;
    // FTW_DEPTH visits the content before its folder, which remove() needs because it cannot
    // delete a folder that still holds something. FTW_PHYS keeps the walk from following links; 32
    // limits the folders held open at once.
    return ::nftw(path.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

// False for a link to a folder, which callers then treat as something to replace and not as a
// folder to write into.
bool isRealFolder(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool copyFile(const QByteArray &from, const QByteArray &to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes the call fail if the name exists, so the copy never overwrites a file.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    QByteArray buffer(BufferSize, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the call before any data came; reading again loses nothing.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write() may take less than it was given: of 262144 bytes it may accept 100000, and the
        // next turn offers the remaining 162144 from that offset.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // close() stands first so that the descriptor is released even when ok is already false. Its
    // own result counts too, as some file systems report a failed write only here.
    return ::close(out) == 0 && ok;
}

// The staging copy of the installed folder: its folders made anew, its files hard-linked (copied
// where a link cannot be made). Links and other special files of the old copy are left out.
bool linkCopy(const QByteArray &from, const QByteArray &to, const std::atomic_bool *cancel)
{
    // mkdir() fails on an existing folder, so the caller must have cleared the destination first.
    if (::mkdir(to.constData(), 0755) != 0)
        return false;
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (ok && !cancelled(cancel)) {
        // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item) {
            ok = errno == 0;
            break;
        }
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray source = from + '/' + name;
        const QByteArray copy = to + '/' + name;
        struct stat info {};
        if (::lstat(source.constData(), &info) != 0) {
            ok = false;
        } else if (S_ISDIR(info.st_mode)) {
            ok = linkCopy(source, copy, cancel);
        } else if (S_ISREG(info.st_mode)) {
            // A link costs no data, but both names then share one file. Whoever changes a staging
            // file must therefore remove the name and create a new file, as writeEntry() does, or
            // the installed copy changes with it.
            ok = ::link(source.constData(), copy.constData()) == 0 || copyFile(source, copy);
        }
    }
    ::closedir(dir);
    // A cancelled copy is incomplete even if no call failed, so it reports false; unpack() asks
    // the flag again to choose between Cancelled and WriteFailed.
    return ok && !cancelled(cancel);
}

// Strips all trailing slashes and reports whether there was one: "a/b/" gives "a/b" and a folder.
// A bare "/" becomes empty, which isAcceptableName() refuses.
QString cleanName(const QString &raw, bool *folder)
{
    QString name = raw;
    *folder = name.endsWith(QLatin1Char('/'));
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

// The checks over the whole central directory; nothing is written before they pass.
int readEntries(QuaZip &zip, QVector<Entry> *entries)
{
    QSet<QString> names;
    QSet<QString> files;
    int index = 0;
    // A false step can mean the end of the list or a read error; the error check after the loop
    // decides which.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return zip.getZipError() != 0 ? zip.getZipError() : int(PackageUnpacker::Refused);
        // The library cuts names at a NUL byte; the raw name shows it.
        unz_file_info64 raw {};
        // The first call passes no name buffer and only learns the length; the second fills a
        // buffer of exactly that size.
        if (unzGetCurrentFileInfo64(zip.getUnzFile(), &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return PackageUnpacker::Refused;
        QByteArray rawName(int(raw.size_filename), '\0');
        unzGetCurrentFileInfo64(zip.getUnzFile(), &raw, rawName.data(), uLong(rawName.size()), nullptr, 0, nullptr, 0);
        if (rawName.contains('\0')) {
            qWarning().noquote() << "Archive entry refused (NUL in its name):" << rawName.toPercentEncoding("/");
            return PackageUnpacker::Refused;
        }
        Entry entry;
        entry.index = index;
        entry.name = cleanName(info.name, &entry.folder);
        entry.size = qint64(info.uncompressedSize);
        if (!PackageUnpacker::isAcceptableName(entry.name)) {
            qWarning().noquote() << "Archive entry refused (name):" << info.name.toUtf8().toPercentEncoding("/");
            return PackageUnpacker::Refused;
        }
        // Unix archives carry the file type in the high bits of the external attributes.
        if ((info.versionCreated >> 8) == 3) {
            // With attributes 0x81A40000 the shift gives 0x81A4, octal 100644, and the mask leaves
            // 100000, a regular file. A symbolic link or device leaves another type and is
            // refused; zero means the archive states no type, and the trailing slash alone
            // decides.
            const quint32 type = (info.externalAttr >> 16) & S_IFMT;
            if (type == S_IFDIR)
                entry.folder = true;
            else if (type != 0 && type != S_IFREG) {
                qWarning().noquote() << "Archive entry refused (neither file nor folder):" << entry.name;
                return PackageUnpacker::Refused;
            }
        }
        // Names are compared without their trailing slash, so a file "a" and a folder "a/" also
        // collide. Unique names are what lets workers write in parallel without two of them
        // touching the same path.
        if (names.contains(entry.name)) {
            qWarning().noquote() << "Archive entry refused (listed twice):" << entry.name;
            return PackageUnpacker::Refused;
        }
        names.insert(entry.name);
        if (!entry.folder)
            files.insert(entry.name);
        // Each accepted entry is appended and a refused one ends the function, so position in this
        // list equals position in the archive. The workers rely on that.
        entries->append(entry);
    }
    if (zip.getZipError() != UNZ_OK)
        return zip.getZipError();
    if (files.isEmpty()) {
        qWarning("Archive refused: it holds no file");
        return PackageUnpacker::Refused;
    }
    // A file may not stand where another entry needs a folder.
    for (const Entry &entry : qAsConst(*entries)) {
        // For "a/b/c" this tests "a" and then "a/b". It needs a pass of its own because the
        // conflicting file may be listed after the entry below it.
        for (int at = entry.name.indexOf(QLatin1Char('/')); at > 0; at = entry.name.indexOf(QLatin1Char('/'), at + 1)) {
            if (files.contains(entry.name.left(at))) {
                qWarning().noquote() << "Archive entry refused (below a file):" << entry.name;
                return PackageUnpacker::Refused;
            }
        }
    }
    return PackageUnpacker::Ok;
}

// Folders below the staging root, made on first use; whatever stands in a folder's place is
// removed first, and each folder's real path must stay inside the root.
class Folders
{
public:
    explicit Folders(const QByteArray &root)
        : m_root(root)
    {
        // The root must exist by now. If it cannot be resolved, m_realRoot stays empty and
        // ensureLocked() refuses to make folders.
        char buffer[PATH_MAX];
        if (::realpath(root.constData(), buffer))
            m_realRoot = QByteArray(buffer);
    }

    bool ensure(const QString &relative)
    {
        // The empty path stands for the staging root, which unpack() has already made.
        if (relative.isEmpty())
            return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        return ensureLocked(native(relative));
    }

private:
    // The caller holds m_mutex. The recursion comes back here and not to ensure(), because locking
    // this mutex twice in one thread would hang.
    bool ensureLocked(const QByteArray &relative)
    {
        if (m_made.contains(relative))
            return true;
        // Parents come first: "a/b/c" asks for "a/b", which asks for "a", so mkdir() finds its
        // parent and each level is checked in turn.
        const int slash = relative.lastIndexOf('/');
        if (slash > 0 && !ensureLocked(relative.left(slash)))
            return false;
        const QByteArray path = m_root + '/' + relative;
        if (!isRealFolder(path)) {
            if (!removeTree(path) || ::mkdir(path.constData(), 0755) != 0)
                return false;
        }
        char buffer[PATH_MAX];
        if (m_realRoot.isEmpty() || !::realpath(path.constData(), buffer))
            return false;
        const QByteArray real(buffer);
        // The added slash makes the comparison end at a folder boundary; without it "/s/app2"
        // would pass as lying inside "/s/app".
        if (!real.startsWith(m_realRoot + '/'))
            return false;
        m_made.insert(relative);
        return true;
    }

    QByteArray m_root;
    QByteArray m_realRoot;
    // Relative paths already made and checked, so many files in one folder cost the system calls
    // once.
    QSet<QByteArray> m_made;
    std::mutex m_mutex;
};

// Repeats partial and interrupted writes until all bytes are out. After false, part of the data
// may be in the file.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size_t(size));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= w;
    }
    return true;
}

// Writes one entry (the zip's current file) to path; returns Ok or an error code.
int writeEntry(QuaZip &zip, const Entry &entry, const QByteArray &path, QByteArray &buffer,
               const std::atomic_bool *cancel)
{
    // What stands at the file's place (an old file, a hard link of the installed copy, a link, a
    // folder) goes first; the new file never writes through it.
    if (!removeTree(path)) {
        qWarning().noquote() << "Archive entry cannot replace" << entry.name << ::strerror(errno);
        return PackageUnpacker::WriteFailed;
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return file.getZipError() != 0 ? file.getZipError() : int(PackageUnpacker::Refused);
    // The name was just cleared, so O_EXCL fails only if something has appeared there since, and
    // the entry then ends as WriteFailed.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning().noquote() << "Archive entry cannot be written:" << entry.name << ::strerror(errno);
        file.close();
        return PackageUnpacker::WriteFailed;
    }
    qint64 total = 0;
    int result = PackageUnpacker::Ok;
    for (;;) {
        if (cancelled(cancel)) {
            result = PackageUnpacker::Cancelled;
            break;
        }
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            // A failed read without a library code still needs a non-zero result, or the cut-off
            // file would pass as Ok.
            result = file.getZipError() != 0 ? file.getZipError() : int(UNZ_BADZIPFILE);
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(fd, buffer.constData(), n)) {
            qWarning().noquote() << "Archive entry cannot be written:" << entry.name << ::strerror(errno);
            result = PackageUnpacker::WriteFailed;
            break;
        }
        total += n;
    }
    // The descriptor is closed on every path through the loop, but a close error is kept only when
    // no earlier error explains the failure.
    if (::close(fd) != 0 && result == PackageUnpacker::Ok) {
        qWarning().noquote() << "Archive entry cannot be closed:" << entry.name << ::strerror(errno);
        result = PackageUnpacker::WriteFailed;
    }
    // Closing the zip entry checks its CRC.
    file.close();
    if (result == PackageUnpacker::Ok && file.getZipError() != UNZ_OK)
        result = file.getZipError();
    // Guards against an entry whose data ends earlier or later than the directory declared.
    if (result == PackageUnpacker::Ok && total != entry.size)
        result = UNZ_BADZIPFILE;
    if (result != PackageUnpacker::Ok && result != PackageUnpacker::Cancelled)
        qWarning().noquote() << "Archive entry failed:" << entry.name << result;
    // A failed or cancelled entry may leave a partial file; unpack() removes it together with the
    // staging folder.
    return result;
}

} // namespace

bool PackageUnpacker::isAcceptableName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return false;
    // Refuses "C:/x" and also "C:x"; a colon further on, as in "ab:c", passes.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const QStringList segments = name.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        // An empty segment comes from a doubled slash such as "a//b". Only whole segments count,
        // so "a..b" is an ordinary name.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    }
    return true;
}

void PackageUnpacker::removeLeftovers(const QString &stagingRoot)
{
    if (QFileInfo(stagingRoot).isDir())
        removeTree(native(stagingRoot));
}

int PackageUnpacker::unpack(const QString &archive, const QString &target, const QString &stagingRoot,
                            const std::atomic_bool *cancel, int workers)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return zip.getZipError() != 0 ? zip.getZipError() : int(UNZ_OPENERROR);
    QVector<Entry> entries;
    const int checked = readEntries(zip, &entries);
    zip.close();
    if (checked != Ok)
        return checked;

    const QString cleanTarget = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QByteArray targetPath = native(cleanTarget);
    // The staging folder takes the last part of the target: "/data/app/content" with root
    // "/data/tmp" gives "/data/tmp/content". Targets with the same last part share this path, so
    // they must not be unpacked at the same time.
    const QByteArray staging = native(QDir::cleanPath(stagingRoot) + QLatin1Char('/') + QFileInfo(cleanTarget).fileName());
    // An earlier staging folder of this target is a leftover of a killed run.
    if (!QDir().mkpath(stagingRoot) || !isRealFolder(native(stagingRoot)) || !removeTree(staging)) {
        qWarning().noquote() << "Unpacking cannot prepare its staging folder" << stagingRoot;
        return WriteFailed;
    }
    // A link at the target counts as not installed: nothing is copied from behind it, and the link
    // itself is removed before the final rename.
    const bool installed = isRealFolder(targetPath);
    const bool prepared = installed ? linkCopy(targetPath, staging, cancel) : ::mkdir(staging.constData(), 0755) == 0;
    if (!prepared) {
        removeTree(staging);
        if (cancelled(cancel))
            return Cancelled;
        qWarning().noquote() << "Unpacking cannot prepare its staging folder" << QString::fromLocal8Bit(staging);
        return WriteFailed;
    }

    Folders folders(staging);
    QVector<int> fileEntries;
    int result = Ok;
    for (int i = 0; i < entries.size() && result == Ok; ++i) {
        const Entry &entry = entries.at(i);
        const int slash = entry.name.lastIndexOf(QLatin1Char('/'));
        // "a/b.txt" asks for "a". For "b.txt" the slash is -1, which qMax() turns into 0, so the
        // empty path, the root, is asked for.
        if (!folders.ensure(entry.folder ? entry.name : entry.name.left(qMax(slash, 0)))) {
            qWarning().noquote() << "Archive folder cannot be made:" << entry.name;
            result = WriteFailed;
        } else if (!entry.folder) {
            fileEntries.append(i);
        }
    }

    // The files, spread over workers with a zip handle each.
    if (result == Ok) {
        if (workers <= 0)
            workers = qBound(1, QThread::idealThreadCount(), 8);
        // A thread is used only per four files: 10 files allow 2 workers, and 3 files still get 1,
        // so the modulo below never divides by zero.
        workers = qMin(workers, qMax(1, fileEntries.size() / 4));
        // Folders keep -1, which matches no worker number. Files are dealt out in turn: with 2
        // workers the first file goes to worker 0, the second to worker 1, the third to worker 0
        // again.
        QVector<int> owner(entries.size(), -1);
        for (int k = 0; k < fileEntries.size(); ++k)
            owner[fileEntries.at(k)] = k % workers;
        std::atomic_int firstError{Ok};
        std::atomic_bool stop{false};
        const auto work = [&](int worker) {
            // A zip handle has one current entry, so workers sharing a handle would move it under
            // each other.
            QuaZip own(archive);
            if (!own.open(QuaZip::mdUnzip)) {
                int expected = Ok;
                // The exchange stores a code only while the value is still Ok, so a later failure
                // in another worker does not hide the first.
                firstError.compare_exchange_strong(expected, own.getZipError() != 0 ? own.getZipError() : int(UNZ_OPENERROR));
                stop = true;
                return;
            }
            QByteArray buffer(BufferSize, Qt::Uninitialized);
            int index = 0;
            for (bool more = own.goToFirstFile(); more && !stop; more = own.goToNextFile(), ++index) {
                // Entries of other workers are stepped over but still counted, which keeps index
                // in line with owner and entries.
                if (index >= owner.size() || owner.at(index) != worker)
                    continue;
                const Entry &entry = entries.at(index);
                const QByteArray path = staging + '/' + native(entry.name);
                const int written = writeEntry(own, entry, path, buffer, cancel);
                if (written != Ok) {
                    int expected = Ok;
                    firstError.compare_exchange_strong(expected, written);
                    stop = true;
                }
            }
        };
        std::vector<std::thread> threads;
        // Worker 0 runs on the calling thread, so a single worker starts no thread at all.
        for (int k = 1; k < workers; ++k)
            threads.emplace_back(work, k);
        work(0);
        // The threads hold references to local variables here, so all must have ended before the
        // result is read or the function returns.
        for (std::thread &thread : threads)
            thread.join();
        result = firstError.load();
    }
    // Catches a cancel that came after the last block was polled. Beyond this point the flag is
    // not looked at again.
    if (result == Ok && cancelled(cancel))
        result = Cancelled;
    if (result != Ok) {
        removeTree(staging);
        return result;
    }

    // The exchange: one rename, so a killed process leaves the old or the new folder.
    if (installed) {
        // RENAME_EXCHANGE swaps the two names in one step. Both must exist and lie on the same
        // file system, and at no moment is the target name missing.
        if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, targetPath.constData(), RENAME_EXCHANGE) != 0) {
            qWarning().noquote() << "Unpacked folder cannot take the content folder's place:" << ::strerror(errno);
            removeTree(staging);
            return ExchangeFailed;
        }
        // The staging name now holds the old copy.
        removeTree(staging);
        return Ok;
    }
    struct stat info {};
    // Whatever stands here is not a real folder, for instance a file or a link. It has to go
    // first, because a folder cannot be renamed onto it.
    if (::lstat(targetPath.constData(), &info) == 0 && !removeTree(targetPath)) {
        removeTree(staging);
        return ExchangeFailed;
    }
    // On a first installation the parent of the target may not exist yet, and rename() does not
    // create it.
    if (!QDir().mkpath(QFileInfo(cleanTarget).absolutePath())
        || ::rename(staging.constData(), targetPath.constData()) != 0) {
        qWarning().noquote() << "Unpacked folder cannot take the content folder's place:" << ::strerror(errno);
        removeTree(staging);
        return ExchangeFailed;
    }
    return Ok;
}

} // namespace ZelkoApp
