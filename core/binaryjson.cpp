#include "binaryjson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QtEndian>

#include <cstring>

namespace ZelkoApp {

namespace {

// Layout (all numbers little-endian): a header {tag "qbjs", version 1}, then the root container.
// A container is {size, is_object bit + length << 1, table offset}, its element data, then the
// table: for an array one 32-bit value per element, for an object one offset per entry; an entry
// is a value followed by its key. A value holds its type in bits 0-2, a flag for an inline number
// or a Latin-1 string in bit 3, a flag for a Latin-1 key in bit 4 and, in bits 5-31, an inline
// number or the offset of its data from the start of the container that holds it.
constexpr quint32 Tag = 0x736a6271;
constexpr qint64 HeaderSize = 8;
constexpr qint64 ContainerSize = 12;
constexpr int MaxDepth = 1024;

enum Type { Null = 0, Bool = 1, Double = 2, String = 3, Array = 4, Object = 5 };

class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
    {
    }

    quint32 u32(qint64 pos) const { return qFromLittleEndian<quint32>(m_data + pos); }
    quint16 u16(qint64 pos) const { return qFromLittleEndian<quint16>(m_data + pos); }

    // The container at base, which may take at most room bytes.
    bool container(qint64 base, qint64 room, int depth, QJsonValue *out) const
    {
        if (depth > MaxDepth || room < ContainerSize)
            return false;
        const qint64 size = u32(base);
        const quint32 word = u32(base + 4);
        const qint64 length = word >> 1;
        const qint64 table = u32(base + 8);
        if (size < ContainerSize || size > room)
            return false;
        // Qt writes an empty container with a table offset of 0.
        if (length > 0 && (table < ContainerSize || table + 4 * length > size))
            return false;
        if (!(word & 1)) {
            QJsonArray array;
            for (qint64 i = 0; i < length; ++i) {
                QJsonValue value;
                if (!element(base, table, u32(base + table + 4 * i), depth, &value))
                    return false;
                array.append(value);
            }
            *out = array;
            return true;
        }
        QJsonObject object;
        for (qint64 i = 0; i < length; ++i) {
            const qint64 entry = u32(base + table + 4 * i);
            if (entry < ContainerSize || entry + 4 > table)
                return false;
            const quint32 value = u32(base + entry);
            QString key;
            if (!text(base, entry + 4, table, (value >> 4) & 1, &key))
                return false;
            QJsonValue item;
            if (!element(base, table, value, depth, &item))
                return false;
            object.insert(key, item);
        }
        *out = object;
        return true;
    }

private:
    // A value of the container at base whose data must end before its table.
    bool element(qint64 base, qint64 table, quint32 value, int depth, QJsonValue *out) const
    {
        const bool inlined = (value >> 3) & 1;
        const qint64 offset = value >> 5;
        switch (value & 7) {
        case Null:
            *out = QJsonValue(QJsonValue::Null);
            return true;
        case Bool:
            *out = QJsonValue(offset != 0);
            return true;
        case Double:
            if (inlined) {
                // A signed 27-bit integer.
                *out = QJsonValue(qint64(offset) - ((offset & (qint64(1) << 26)) ? (qint64(1) << 27) : 0));
                return true;
            }
            if (offset < ContainerSize || offset + 8 > table)
                return false;
            {
                const quint64 bits = qFromLittleEndian<quint64>(m_data + base + offset);
                double number;
                std::memcpy(&number, &bits, sizeof number);
                *out = QJsonValue(number);
            }
            return true;
        case String: {
            if (offset < ContainerSize)
                return false;
            QString string;
            if (!text(base, offset, table, inlined, &string))
                return false;
            *out = string;
            return true;
        }
        case Array:
        case Object:
            if (offset < ContainerSize || offset >= table)
                return false;
            if (!container(base + offset, table - offset, depth + 1, out))
                return false;
            return out->isObject() == ((value & 7) == Object);
        default:
            return false;
        }
    }

    // A string at pos of the container at base, ending before end: Latin-1 with a 16-bit length,
    // or UTF-16 with a 32-bit length.
    bool text(qint64 base, qint64 pos, qint64 end, bool latin1, QString *out) const
    {
        if (latin1) {
            if (pos + 2 > end)
                return false;
            const qint64 length = u16(base + pos);
            if (pos + 2 + length > end)
                return false;
            *out = QString::fromLatin1(reinterpret_cast<const char *>(m_data + base + pos + 2), int(length));
            return true;
        }
        if (pos + 4 > end)
            return false;
        const qint64 length = u32(base + pos);
        if (pos + 4 + 2 * length > end)
            return false;
        QString string(int(length), Qt::Uninitialized);
        QChar *chars = string.data();
        for (qint64 i = 0; i < length; ++i)
            chars[i] = QChar(u16(base + pos + 4 + 2 * i));
        *out = string;
        return true;
    }

    const uchar *m_data;
};

} // namespace

QJsonDocument BinaryJson::read(const QByteArray &data)
{
    if (data.size() < HeaderSize + ContainerSize)
        return QJsonDocument();
    const Reader reader(data);
    if (reader.u32(0) != Tag || reader.u32(4) != 1)
        return QJsonDocument();
    QJsonValue root;
    if (!reader.container(HeaderSize, data.size() - HeaderSize, 0, &root))
        return QJsonDocument();
    return root.isObject() ? QJsonDocument(root.toObject()) : QJsonDocument(root.toArray());
}

} // namespace ZelkoApp
