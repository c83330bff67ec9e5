/*
 * Reads typed values out of JSON objects without ever failing: unusable input turns into an empty
 * string, list or date, or into 0. The date and size readers build on readString(), so they accept
 * JSON strings only.
 */
#include "abstractjsoninfo.h"

#include <QJsonArray>

namespace ZelkoApp {

AbstractJsonInfo::~AbstractJsonInfo() = default;

void AbstractJsonInfo::logKivoValues() const {}

QString AbstractJsonInfo::readString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QDateTime AbstractJsonInfo::parseDate(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QDateTime::fromString(text, Qt::ISODate);
}

QDateTime AbstractJsonInfo::readDate(const QJsonObject &object, const QString &key)
{
    return parseDate(readString(object, key));
}

QStringList AbstractJsonInfo::readStringList(const QJsonObject &object, const QString &key)
{
    QStringList list;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    // A non-string element becomes an empty string instead of being skipped, so positions in the
    // list match those in the array.
    for (const QJsonValue &element : array)
        list.append(element.isString() ? element.toString() : QString());
    return list;
}

qint64 AbstractJsonInfo::readSize(const QJsonObject &object, const QString &key)
{
    const QString text = readString(object, key);
    if (text.isEmpty())
        return 0;
    // Rejects what toLongLong() would accept, such as "-5" or " 12".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const qint64 size = text.toLongLong(&ok);
    // Digits alone can still overflow: "9223372036854775808" is one too large and gives 0.
    return ok ? size : 0;
}

QString AbstractJsonInfo::dateText(const QDateTime &date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

} // namespace ZelkoApp
