#pragma once

#include "imageinfo.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QNetworkRequest;
class QQuickItem;

namespace Tamo {

// Small stateless helpers for QML and native code: HTML and entity clean-up, URL queries,
// transliteration into plain ASCII, formatting, type tests on QML values, the clipboard, item
// stacking, a gzip encoder and an image probe.
class Utils : public QObject
{
    Q_OBJECT
public:
    enum ContentType { FormUrlEncoded = 0, Json = 1 };
    Q_ENUM(ContentType)

    explicit Utils(QObject *parent = nullptr);

    // Escapes every "&" that does not start a named (apos, quot, gt, lt, amp) or numeric entity.
    Q_INVOKABLE static QString fixAmpersand(const QString &text);
    Q_INVOKABLE static QString stripTags(const QString &text);
    // The plain text of text read as HTML.
    Q_INVOKABLE static QString decodeHtmlEntities(const QString &text);
    // Replaces the German umlaut, currency, dash, quote and times entities; "&amp;" goes last, so
    // an escaped entity is decoded once only.
    Q_INVOKABLE static QString fixHtmlEntities(const QString &text);

    // Items of a query string in their order: key, value, key, value ...
    Q_INVOKABLE static QVariantList urlQueryToArray(const QString &urlString);
    // One string per key; a later item wins.
    Q_INVOKABLE static QJsonObject urlQueryToObject(const QString &urlString);

    // Every character above code 126 becomes replacement.
    Q_INVOKABLE static QString replaceUtf16Characters(const QString &text, const QString &replacement = QStringLiteral("?"));
    // Trims, then every inner blank becomes replacement.
    Q_INVOKABLE static QString replaceWhitespaces(const QString &text, const QString &replacement = QStringLiteral("_"));
    // German letters spelled out, punctuation dropped, "-" as "_" (case-insensitive).
    Q_INVOKABLE static QString replaceSpecialCharacters(const QString &text);
    Q_INVOKABLE static QString convertToUtf8(const QString &text, const QString &replacement = QStringLiteral("?"));
    // Keys and string values converted; other values kept.
    Q_INVOKABLE static QJsonObject convertToUtf8(const QJsonObject &object, const QString &replacement = QStringLiteral("?"));

    Q_INVOKABLE static QString maxLength(const QString &text, int length = 40);
    Q_INVOKABLE static QString upperFirst(const QString &text);
    // Milliseconds as "minutes:seconds", rounded to the nearest second; empty below half a second.
    Q_INVOKABLE static QString formatDuration(quint64 duration);

    Q_INVOKABLE static bool isArray(const QVariant &value);
    Q_INVOKABLE static bool isEmptyObject(const QVariant &value);
    Q_INVOKABLE static bool isColor(const QVariant &value);
    // The number in "...-<number>.html" of the URL's path; 0 without one.
    Q_INVOKABLE static uint containerIdFromUrl(const QUrl &url);
    Q_INVOKABLE static double bound(double min, double value, double max);

    Q_INVOKABLE static QString clipboardText();
    Q_INVOKABLE static void setClipboardText(const QString &text);
    // The values of object in the order of its keys.
    Q_INVOKABLE static QVariantList objectValues(const QVariantMap &object);

    // Moves item under the other item's parent, right before or after it.
    Q_INVOKABLE static void stackBefore(QQuickItem *item, QQuickItem *before);
    Q_INVOKABLE static void stackAfter(QQuickItem *item, QQuickItem *after);

    // Probes local files, "qrc" resources and "assets" URLs without decoding the image.
    Q_INVOKABLE static Tamo::ImageInfo imageInfo(const QUrl &url);

    static void disableCacheForNetworkRequest(QNetworkRequest &request);
    static void setNetworkRequestContentType(QNetworkRequest &request, int contentType);
    // One gzip member (RFC 1952) holding data.
    static QByteArray gzipCompress(const QByteArray &data);
    static QString jsonValueToString(const QJsonValue &value);
};

} // namespace Tamo
