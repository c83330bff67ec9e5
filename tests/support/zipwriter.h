/*
 * Builds a zip archive in memory from a list of entries. Each add() writes an entry's local header
 * and content to one buffer and its directory record to a second, so both keep the same order.
 * finish() joins the two and appends the end record, which tells a reader where the directory
 * starts. Values go in unchecked: names, modes and checksums may be ones a normal archiver would
 * not write, and sizes and counts must fit their 16-bit and 32-bit fields.
 */
#pragma once

// A small zip writer for test and benchmark archives: names as raw bytes, Unix modes, stored and
// deflated entries, and a wrong CRC on demand. No ZIP64, no encryption. Header-only (zlib).
#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <zlib.h>

struct ZipEntry
{
    QByteArray name;          // raw bytes as they go into the archive ("/" ends a folder)
    QByteArray data;          // a link's target for a link entry
    quint32 mode = 0100644;   // Unix mode with its file type; 0: no Unix attributes
    bool deflate = true;
    bool wrongCrc = false;

    static ZipEntry file(const QByteArray &name, const QByteArray &data, bool deflate = true)
    {
        ZipEntry e;
        e.name = name;
        e.data = data;
        e.deflate = deflate;
        return e;
    }
    static ZipEntry folder(const QByteArray &name)
    {
        ZipEntry e;
        // The slash is what makes it a folder: add() sets the directory attribute from it.
        e.name = name.endsWith('/') ? name : name + '/';
        e.mode = 040755;
        e.deflate = false;
        return e;
    }
    static ZipEntry withMode(const QByteArray &name, quint32 mode, const QByteArray &data = QByteArray())
    {
        ZipEntry e;
        e.name = name;
        e.data = data;
        e.mode = mode;
        e.deflate = false;
        return e;
    }
};

class ZipWriter
{
public:
    void add(const ZipEntry &entry)
    {
        // The checksum covers the uncompressed data. XOR with a non-zero constant changes it for
        // any input, and the same wrong value goes into both headers.
        const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size())))
            ^ (entry.wrongCrc ? 0x5a5a5a5au : 0u);
        const QByteArray body = entry.deflate ? deflated(entry.data) : entry.data;
        const quint16 method = entry.deflate ? 8 : 0;
        // Taken before the header is written: a first entry named "a" with 5 stored bytes takes 30
        // + 1 + 5 bytes, so the second starts at 36.
        const quint32 offset = quint32(m_data.size());
        // Local header.
        put32(m_data, 0x04034b50);
        put16(m_data, 20);
        put16(m_data, 0x0800); // names are UTF-8
        put16(m_data, method);
        put16(m_data, 0);      // time
        put16(m_data, 0x5821); // 2024-01-01
        put32(m_data, crc);
        put32(m_data, quint32(body.size()));
        put32(m_data, quint32(entry.data.size()));
        put16(m_data, quint16(entry.name.size()));
        put16(m_data, 0);
        m_data += entry.name;
        m_data += body;
        // Central directory record.
        put32(m_central, 0x02014b50);
        // The high byte 3 says Unix, which tells readers to take the mode from the attributes
        // below; 20 means version 2.0.
        put16(m_central, entry.mode ? quint16((3 << 8) | 20) : quint16(20));
        put16(m_central, 20);
        put16(m_central, 0x0800);
        put16(m_central, method);
        put16(m_central, 0);
        put16(m_central, 0x5821);
        put32(m_central, crc);
        put32(m_central, quint32(body.size()));
        put32(m_central, quint32(entry.data.size()));
        put16(m_central, quint16(entry.name.size()));
        put16(m_central, 0);
        put16(m_central, 0);
        put16(m_central, 0);
        put16(m_central, 0);
        // The mode sits in the high half, the DOS attributes in the low: a folder with 040755
        // gives 0x41ED0010.
        put32(m_central, entry.mode << 16 | (entry.name.endsWith('/') ? 0x10u : 0u));
        put32(m_central, offset);
        m_central += entry.name;
        ++m_count;
    }

    QByteArray finish() const
    {
        // Works on a copy, so add() and finish() may be called again afterwards.
        QByteArray out = m_data;
        const quint32 offset = quint32(out.size());
        out += m_central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, quint16(m_count));
        put16(out, quint16(m_count));
        put32(out, quint32(m_central.size()));
        put32(out, offset);
        put16(out, 0);
        return out;
    }

    static QByteArray make(const QList<ZipEntry> &entries)
    {
        ZipWriter writer;
        for (const ZipEntry &entry : entries)
            writer.add(entry);
        return writer.finish();
    }

private:
    static void put16(QByteArray &out, quint16 v)
    {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), 2);
    }
    static void put32(QByteArray &out, quint32 v)
    {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&le), 4);
    }
    static QByteArray deflated(const QByteArray &data)
    {
        z_stream stream {};
        // Negative window bits give raw deflate data without the zlib header, as zip expects.
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst case, so the single Z_FINISH call has room for everything;
        // the array is then cut to total_out.
        QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(int(stream.total_out));
        deflateEnd(&stream);
        return out;
    }

    QByteArray m_data;
    QByteArray m_central;
    int m_count = 0;
};
