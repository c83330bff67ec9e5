#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ZelkoApp {

// Reads and writes the application's JSON state files. A file holds the lower-case hexadecimal
// text of a JSON text; in the encrypted mode that JSON text is the array of RSA-encrypted slices
// of the object (see CustomSecurity). Saves are atomic and leave files readable by this user only;
// readers never fail, they return an empty object or array.
class SecureIO
{
public:
    SecureIO() = delete;

    // Writes the hexadecimal text of data; true when the file is non-empty afterwards. On any
    // failure the previous file stays as it was.
    static bool saveToDisk(const QString &path, const QByteArray &data);
    // Writes the compact JSON text of object, encrypted when asked. An encrypted save fails
    // (false, previous file kept) when the text cannot be encrypted. When a newer save of the
    // same path starts while this one encrypts, the newer content is the one that stays.
    static bool saveToDisk(const QString &path, const QJsonObject &object, bool encrypt);

    static QJsonObject readFromDisk(const QString &path, bool encrypted);
    static QJsonArray readFromDisk(const QString &path);

    // Removes what interrupted saves of path left beside it: files named "<name>.XXXXXX" (six
    // letters or digits) in its folder, nothing else. Returns how many were removed.
    static int removeLeftovers(const QString &path);
};

} // namespace ZelkoApp
