/*
 * Stores JSON state files as hexadecimal text and reads them back, also accepting binary JSON and,
 * for unencrypted data, plain JSON. Both saveToDisk() overloads draw a SaveTicket first and end in
 * save(), which writes through writeHex() only while that ticket is the newest for its path. The
 * tickets live in one process-wide table behind a mutex. Reading does not consult the table, and
 * removeLeftovers() clears temporary files that interrupted saves left behind.
 */
#include "secureio.h"

#include "binaryjson.h"
#include "customsecurity.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#include <optional>

namespace ZelkoApp {

namespace {

// Saves of one path may nest (an encrypted save delivers events while it waits). Each save draws
// a ticket; a save whose ticket is no longer the newest when it is about to write leaves the file
// to the newer save.
struct SaveTickets
{
    // State of one path. running counts the tickets alive, and newestWritten speaks only of the
    // save that holds newest.
    struct Entry
    {
        quint64 newest = 0;
        int running = 0;
        bool newestWritten = false;
    };
    // Guards both the entries and the counter, which all paths share.
    QMutex mutex;
    QHash<QString, Entry> entries;
    quint64 counter = 0;
};

SaveTickets &tickets()
{
    static SaveTickets t;
    return t;
}

QString ticketKey(const QString &path)
{
    // "dir/../a.dat" and "a.dat" get the same key, so their saves see each other. Symlinks are not
    // resolved, and the file need not exist yet.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Holds a place in the table for the length of one save. Pass it by reference: a copy would lower
// running a second time on destruction.
class SaveTicket
{
public:
    explicit SaveTicket(const QString &path)
        : m_key(ticketKey(path))
    {
        SaveTickets &t = tickets();
        QMutexLocker lock(&t.mutex);
        SaveTickets::Entry &entry = t.entries[m_key];
        m_ticket = ++t.counter;
        entry.newest = m_ticket;
        // An earlier save's success says nothing about the one starting now.
        entry.newestWritten = false;
        ++entry.running;
    }
    ~SaveTicket()
    {
        SaveTickets &t = tickets();
        QMutexLocker lock(&t.mutex);
        auto it = t.entries.find(m_key);
        // The entry outlives a nested save. If save 1 waits while save 2 starts and ends, running
        // goes from 2 to 1 and save 1 can still see that 2 was newest and whether it wrote.
        if (it != t.entries.end() && --it->running == 0)
            t.entries.erase(it);
    }
    // Null when this is still the newest save; otherwise whether the newer one wrote its file.
    std::optional<bool> superseded() const
    {
        SaveTickets &t = tickets();
        QMutexLocker lock(&t.mutex);
        // The entry exists as long as this ticket does, so the lookup adds nothing.
        const SaveTickets::Entry &entry = t.entries[m_key];
        if (entry.newest == m_ticket)
            return std::nullopt;
        return entry.newestWritten;
    }
    void written(bool ok) const
    {
        SaveTickets &t = tickets();
        QMutexLocker lock(&t.mutex);
        SaveTickets::Entry &entry = t.entries[m_key];
        if (entry.newest == m_ticket)
            entry.newestWritten = ok;
    }

private:
    QString m_key;
    quint64 m_ticket = 0;
};

bool writeHex(const QString &path, const QByteArray &data)
{
    // QSaveFile writes to a temporary file beside the target and renames it on commit(), so until
    // then the old content stays untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "Failed to open file" << path << "with" << file.errorString();
        return false;
    }
    // State files hold tokens and personal data: this user only, also when replacing a file.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray hex = data.toHex();
    // Empty data counts as a failure and does not replace the file. Otherwise two characters are
    // written per byte.
    if (hex.isEmpty() || file.write(hex) != hex.size()) {
        qWarning().noquote() << "Writing to file failed" << path << "with" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning().noquote() << "Writing to file failed" << path << "with" << file.errorString();
        return false;
    }
    return QFileInfo(path).size() > 0;
}

bool save(const QString &path, const SaveTicket &ticket, const QByteArray &data)
{
    // Checked right before writing, since encryption may have let a newer save run. The caller
    // then gets that save's result, so true still means the path was written.
    if (const std::optional<bool> newer = ticket.superseded())
        return *newer;
    const bool ok = writeHex(path, data);
    ticket.written(ok);
    return ok;
}

// Qt's own reader trusts the sizes in the data; ours checks each against the file's length.
QJsonDocument binaryJson(const QByteArray &raw)
{
    return BinaryJson::read(raw);
}

} // namespace

bool SecureIO::saveToDisk(const QString &path, const QByteArray &data)
{
    // Plain saves draw a ticket too; that is how they overtake an encrypted save of the same path
    // that is still waiting.
    const SaveTicket ticket(path);
    return save(path, ticket, data);
}

bool SecureIO::saveToDisk(const QString &path, const QJsonObject &object, bool encrypt)
{
    // Must be drawn before encryptData(), which can deliver events that start another save of this
    // path.
    const SaveTicket ticket(path);
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!encrypt)
        return save(path, ticket, text);
    const QJsonArray chunks = CustomSecurity::instance()->encryptData(text);
    // Even an empty object has the text "{}", so an empty array here means encryption failed.
    if (chunks.isEmpty()) {
        if (const std::optional<bool> newer = ticket.superseded())
            return *newer;
        qWarning().noquote() << "Encrypting for" << path << "failed; the file stays as it was";
        return false;
    }
    return save(path, ticket, QJsonDocument(chunks).toJson(QJsonDocument::Compact));
}

QJsonObject SecureIO::readFromDisk(const QString &path, bool encrypted)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "Failed to open file" << path << "with" << file.errorString();
        return {};
    }
    const QByteArray raw = file.readAll();
    file.close();
    // fromHex() skips characters that are not hexadecimal, so a file in another format decodes to
    // bytes that do not parse, and the fallbacks below get their turn.
    const QByteArray decoded = QByteArray::fromHex(raw);

    if (encrypted) {
        QJsonArray chunks = QJsonDocument::fromJson(decoded).array();
        if (chunks.isEmpty())
            chunks = binaryJson(raw).array();
        if (chunks.isEmpty())
            return {};
        return CustomSecurity::instance()->decryptData(chunks);
    }

    QJsonObject object = QJsonDocument::fromJson(decoded).object();
    if (object.isEmpty())
        object = binaryJson(raw).object();
    if (object.isEmpty())
        object = QJsonDocument::fromJson(raw).object();
    return object;
}

QJsonArray SecureIO::readFromDisk(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Failed to open file" << path << "with" << file.errorString();
        return {};
    }
    const QByteArray raw = file.readAll();
    // No decryption takes place here: for a file saved encrypted, the result is the array of
    // encrypted slices.
    QJsonArray array = QJsonDocument::fromJson(QByteArray::fromHex(raw)).array();
    if (array.isEmpty())
        array = QJsonDocument::fromJson(raw).array();
    if (array.isEmpty())
        array = binaryJson(raw).array();
    return array;
}

int SecureIO::removeLeftovers(const QString &path)
{
    // The temporary files of QSaveFile, which every save writes through.
    const QFileInfo target(path);
    // Without a name the pattern would match hidden files with six-character names, such as
    // ".config".
    if (target.fileName().isEmpty())
        return 0;
    // For "autologin.dat" this matches "autologin.dat.Ab3xY9" but neither "autologin.dat" nor
    // "autologin.dat.bak". A save in progress has a temporary file of the same form, so this must
    // not run alongside one.
    const QRegularExpression leftover(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                          .arg(QRegularExpression::escape(target.fileName())));
    const QDir folder = target.absoluteDir();
    int removed = 0;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // A file that cannot be removed is skipped and left out of the count.
        if (leftover.match(name).hasMatch() && QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace ZelkoApp
