/*
 * A set of independent helpers on one object: HTML and URL text, reduction to ASCII, tests on QML
 * values, clipboard, item stacking, image information and network requests. The text helpers work
 * on a copy and return it. The fixed tables and regular expressions are function statics, built at
 * first use and then shared by later calls. Input that can't be used gives a neutral result such
 * as an empty string, 0 or an empty ImageInfo, in some places with a warning in the log.
 */
#include "utils.h"

#include <QClipboard>
#include <QColor>
#include <QDebug>
#include <QGuiApplication>
#include <QImageReader>
#include <QJSValue>
#include <QNetworkRequest>
#include <QPair>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrlQuery>
#include <QVector>
#include <QtEndian>

#include <cmath>

namespace Tamo {

namespace {

using Replacements = QVector<QPair<QString, QString>>;

// Applied in this order; "&amp;" last so that "&amp;auml;" becomes "&auml;", not "ä".
const Replacements &htmlEntities()
{
    static const Replacements table{
        {QStringLiteral("&Auml;"), QStringLiteral("Ä")},   {QStringLiteral("&Ouml;"), QStringLiteral("Ö")},
        {QStringLiteral("&Uuml;"), QStringLiteral("Ü")},   {QStringLiteral("&auml;"), QStringLiteral("ä")},
        {QStringLiteral("&ouml;"), QStringLiteral("ö")},   {QStringLiteral("&uuml;"), QStringLiteral("ü")},
        {QStringLiteral("&szlig;"), QStringLiteral("ß")},  {QStringLiteral("&euro;"), QStringLiteral("€")},
        {QStringLiteral("&ndash;"), QStringLiteral("–")},  {QStringLiteral("&mdash;"), QStringLiteral("—")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},  {QStringLiteral("&times;"), QStringLiteral("×")},
        {QStringLiteral("&amp;"), QStringLiteral("&")},
    };
    return table;
}

// Needs no capital umlauts, as its user replaces without regard to case: "Ä" becomes "ae" too.
const Replacements &specialCharacters()
{
    static const Replacements table{
        {QStringLiteral("ß"), QStringLiteral("sss")}, {QStringLiteral("ä"), QStringLiteral("ae")},
        {QStringLiteral("ö"), QStringLiteral("oe")},  {QStringLiteral("ü"), QStringLiteral("ue")},
        {QStringLiteral(":"), QString()},             {QStringLiteral("!"), QString()},
        {QStringLiteral("?"), QString()},             {QStringLiteral("."), QString()},
        {QStringLiteral("-"), QStringLiteral("_")},
    };
    return table;
}

// Values from QML may arrive as script values; look at what they hold.
QVariant plain(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// CRC-32 as gzip expects it. Each table entry holds the result of eight single-bit steps, so the
// loop takes one lookup per byte. Empty data gives 0, as the two inversions cancel.
quint32 crc32(const QByteArray &data)
{
    static const QVector<quint32> table = [] {
        QVector<quint32> t(256);
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[int(n)] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[int((crc ^ quint8(byte)) & 0xFF)] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

ImageInfo probe(const QString &path)
{
    QImageReader reader(path);
    return ImageInfo(reader);
}

} // namespace

Utils::Utils(QObject *parent)
    : QObject(parent)
{
    // Registration lets an ImageInfo travel through queued connections.
    qRegisterMetaType<Tamo::ImageInfo>();
}

QString Utils::fixAmpersand(const QString &text)
{
    // Spares the five XML entities and whatever starts with "&#", so a second run changes nothing.
    // "a & b &lt; &uuml;" becomes "a &amp; b &lt; &amp;uuml;".
    static const QRegularExpression loneAmpersand(QStringLiteral("&(?!(?:apos|quot|[gl]t|amp);|#)"));
    QString result = text;
    return result.replace(loneAmpersand, QStringLiteral("&amp;"));
}

QString Utils::stripTags(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = text;
    return result.remove(tag);
}

QString Utils::decodeHtmlEntities(const QString &text)
{
    // This is a full HTML parse, so tags disappear along with the entities; fixHtmlEntities()
    // leaves tags alone and knows only its table.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString Utils::fixHtmlEntities(const QString &text)
{
    QString result = text;
    // Case must count here: "&Auml;" and "&auml;" are different letters.
    for (const auto &pair : htmlEntities())
        result.replace(pair.first, pair.second, Qt::CaseSensitive);
    return result;
}

QVariantList Utils::urlQueryToArray(const QString &urlString)
{
    QVariantList list;
    // QUrlQuery expects the bare query, not a whole URL. "a=1&a=2" gives the flat list a, 1, a, 2,
    // with duplicates kept.
    const auto items = QUrlQuery(urlString).queryItems(QUrl::PrettyDecoded);
    for (const auto &item : items)
        list << item.first << item.second;
    return list;
}

QJsonObject Utils::urlQueryToObject(const QString &urlString)
{
    QJsonObject object;
    const auto items = QUrlQuery(urlString).queryItems(QUrl::PrettyDecoded);
    // A repeated name overwrites the earlier one: "a=1&a=2" leaves only a = "2".
    for (const auto &item : items)
        object.insert(item.first, item.second);
    return object;
}

QString Utils::replaceUtf16Characters(const QString &text, const QString &replacement)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Codes from 127 up are replaced, which includes the DEL control character.
        if (c.unicode() <= 126) {
            result += c;
            continue;
        }
        // A surrogate pair is one character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        result += replacement;
    }
    return result;
}

QString Utils::replaceWhitespaces(const QString &text, const QString &replacement)
{
    // Trimming takes whitespace of any kind off the ends, but inside only the plain space is
    // replaced, one by one: " a  b " with "_" gives "a__b".
    QString result = text.trimmed();
    return result.replace(QLatin1Char(' '), replacement);
}

QString Utils::replaceSpecialCharacters(const QString &text)
{
    QString result = text;
    for (const auto &pair : specialCharacters())
        result.replace(pair.first, pair.second, Qt::CaseInsensitive);
    return result;
}

QString Utils::convertToUtf8(const QString &text, const QString &replacement)
{
    if (text.isEmpty())
        return text;
    // Special characters go first, so umlauts still become letters instead of the replacement:
    // "Bär-Café" with "x" gives "Baer_Cafx".
    return replaceUtf16Characters(replaceSpecialCharacters(text), replacement);
}

QJsonObject Utils::convertToUtf8(const QJsonObject &object, const QString &replacement)
{
    if (object.isEmpty())
        return object;
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        // Keys are converted too, so "a.b" and "ab" meet in one entry and the later one stays.
        // Nested objects and arrays are copied unchanged.
        result.insert(convertToUtf8(it.key(), replacement),
                      value.isString() ? QJsonValue(convertToUtf8(value.toString(), replacement)) : value);
    }
    return result;
}

QString Utils::maxLength(const QString &text, int length)
{
    return text.size() > length ? text.left(length) : text;
}

QString Utils::upperFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.at(0).toUpper() + text.mid(1);
}

QString Utils::formatDuration(quint64 duration)
{
    // Milliseconds round half up to seconds without an addition that could overflow: 61500 becomes
    // 62, shown as "1:02". Below 500 the result is empty. Minutes run on past 59, as there is no
    // hour part.
    const quint64 seconds = duration / 1000 + (duration % 1000 >= 500 ? 1 : 0);
    if (seconds == 0)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool Utils::isArray(const QVariant &value)
{
    // An empty script array counts as an array here; an empty list of another kind does not pass
    // the last test.
    if (value.userType() == qMetaTypeId<QJSValue>() && value.value<QJSValue>().isArray())
        return true;
    const QVariant v = plain(value);
    return v.canConvert<QVariantList>() && !v.toList().isEmpty();
}

bool Utils::isEmptyObject(const QVariant &value)
{
    const QVariant v = plain(value);
    // An empty array arrives as a list, not a map, and so gives false.
    return v.userType() == QMetaType::QVariantMap && v.toMap().isEmpty();
}

bool Utils::isColor(const QVariant &value)
{
    const QVariant v = plain(value);
    if (!v.canConvert<QColor>())
        return false;
    // A string can be converted in principle, so only the validity of the result tells "red" from
    // a word that names no color.
    return v.value<QColor>().isValid();
}

uint Utils::containerIdFromUrl(const QUrl &url)
{
    // The greedy start makes the last match count: "/news-2020-345.html" gives 345.
    static const QRegularExpression container(QStringLiteral("^.*\\-([0-9]+)\\.html"));
    const QString path = url.path(QUrl::FullyDecoded);
    const QRegularExpressionMatch match = container.match(path);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const uint id = match.captured(1).toUInt(&ok);
    // 0 means "no id" to the caller, so a literal 0 and a number too large for uint, such as
    // 4294967296, end the same way.
    if (!ok || id == 0) {
        qWarning() << "Failed to convert match" << match.captured(1) << "to int";
        return 0;
    }
    return id;
}

double Utils::bound(double min, double value, double max)
{
    // With min above max, min wins: bound(5, 3, 1) is 5.
    return qMax(min, qMin(value, max));
}

QString Utils::clipboardText()
{
    // The clipboard needs a GUI application; with a plain QCoreApplication the text is empty.
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void Utils::setClipboardText(const QString &text)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QVariantList Utils::objectValues(const QVariantMap &object)
{
    return object.values();
}

void Utils::stackBefore(QQuickItem *item, QQuickItem *before)
{
    if (!item || !before)
        return;
    QQuickItem *parent = before->parentItem();
    if (!parent) {
        qWarning("Cannot stack before because item has no parent");
        return;
    }
    // Stacking works among siblings only, so the item first moves to the other's parent.
    item->setParentItem(parent);
    item->stackBefore(before);
}

void Utils::stackAfter(QQuickItem *item, QQuickItem *after)
{
    if (!item || !after)
        return;
    QQuickItem *parent = after->parentItem();
    if (!parent) {
        qWarning("Cannot stack after because item has no parent");
        return;
    }
    item->setParentItem(parent);
    item->stackAfter(after);
}

ImageInfo Utils::imageInfo(const QUrl &url)
{
    if (!url.isValid()) {
        qWarning() << "Cannot get image info of invalid url" << url;
        return ImageInfo();
    }
    if (url.isLocalFile())
        return probe(url.toLocalFile());
    const QString scheme = url.scheme();
    // Cutting "qrc" leaves the resource path QImageReader understands: "qrc:/a.png" becomes
    // ":/a.png".
    if (scheme == QLatin1String("qrc"))
        return probe(url.toString().mid(3));
    if (scheme == QLatin1String("assets"))
        return probe(url.toString());
    qWarning() << "Cannot get image info for URL" << url;
    return ImageInfo();
}

void Utils::disableCacheForNetworkRequest(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The line above stops reading from the cache; this one stops the reply from being stored in
    // it.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

void Utils::setNetworkRequestContentType(QNetworkRequest &request, int contentType)
{
    switch (contentType) {
    case FormUrlEncoded:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        break;
    case Json:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        break;
    default:
        break;
    }
}

QByteArray Utils::gzipCompress(const QByteArray &data)
{
    // qCompress: 4-byte length, 2-byte zlib header, raw deflate stream, 4-byte Adler-32.
    // qCompress gives no stream for empty data; the deflate stream of nothing is one empty final block.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x0b", 10);
    if (data.isEmpty()) {
        out.append("\x03\x00", 2);
    } else {
        const QByteArray zlib = qCompress(data);
        // 4 + 2 bytes in front and 4 behind are cut off, so a shorter result can't hold a stream
        // and an empty array reports the failure.
        if (zlib.size() < 10)
            return QByteArray();
        out.append(zlib.constData() + 6, zlib.size() - 10);
    }
    char trailer[8];
    // The gzip trailer is the CRC-32 and then the length of the uncompressed data, both
    // little-endian. Empty input gives 10 + 2 + 8 = 20 bytes.
    qToLittleEndian<quint32>(crc32(data), trailer);
    qToLittleEndian<quint32>(quint32(data.size()), trailer + 4);
    out.append(trailer, 8);
    return out;
}

QString Utils::jsonValueToString(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const double whole = std::trunc(number);
        // Whole numbers print without decimals, others with six: 5 gives "5", 2.5 gives
        // "2.500000". The limit lies below the largest qint64, about 9.22e18, so the cast can't
        // overflow.
        if (std::isfinite(number) && qFuzzyCompare(number, whole))
            return std::fabs(whole) < 9.0e18 ? QString::number(qint64(whole)) : QString::number(whole, 'f', 0);
        return QString::number(number, 'f', 6);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String:
        return value.toString();
    // Null, undefined, arrays and objects give an empty string.
    default:
        return QString();
    }
}

} // namespace Tamo
