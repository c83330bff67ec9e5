/*
 * Turns the JSON of three product records (catalogue, entitlement and usage) into typed fields and
 * back. Each record follows the same path: the constructor hands its object to fromJson, which
 * overwrites the fields, and toJson inserts them into an object owned by the caller. Parsing has
 * no failure result; price, flags and click count fall back to zero or false when a key is missing
 * or has another type. The records share no state, but the catalogue and entitlement records both
 * write the key "produktnummer", so the later toJson wins when they fill one target.
 */
#include "kivoinfos.h"

#include <QDebug>
#include <QJsonArray>

namespace ZelkoApp {

namespace {

// Keeps the order of the list. An empty list gives an empty array, so the key is still written by
// toJson.
QJsonArray stringArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &text : list)
        array.append(text);
    return array;
}

} // namespace

// ---- catalogue record ----

KivoProductInfo::KivoProductInfo(const QJsonObject &object)
{
    // The class is named because a virtual call inside a constructor can't reach an override in a
    // derived class; this spells out which version runs.
    KivoProductInfo::fromJson(object);
}

// Assigns the fields one after another without looking at their old values, so loading a second
// object into the same record replaces the first instead of merging with it.
void KivoProductInfo::fromJson(const QJsonObject &object)
{
    const QJsonValue inner = object.value(QStringLiteral("additionalInfos"));
    // The flat form is the one toJson writes. An "additionalInfos" that exists but is no object,
    // such as null, also selects the outer object.
    const QJsonObject source = inner.isObject() ? inner.toObject() : object;

    const QString cover = readString(source, QStringLiteral("cover_url"));
    // An empty text gives a default QUrl. TolerantMode lets QUrl correct small mistakes in the
    // address, such as an unescaped space.
    m_coverUrl = cover.isEmpty() ? QUrl() : QUrl(cover, QUrl::TolerantMode);
    m_title = readString(source, QStringLiteral("titel"));
    m_bestandteil = readString(source, QStringLiteral("bestandteil"));
    m_klassenstufe = readString(source, QStringLiteral("klassenstufe"));
    const QJsonValue art = source.value(QStringLiteral("dienstart"));
    // Anything but an object becomes an empty one, so id and value are still read and no value of
    // an earlier load stays behind.
    const QJsonObject artObject = art.isObject() ? art.toObject() : QJsonObject();
    m_dienstArtId = readString(artObject, QStringLiteral("id"));
    m_dienstArtValue = readString(artObject, QStringLiteral("value"));
    m_subtitle = readString(source, QStringLiteral("untertitel"));
    m_productNumber = readString(source, QStringLiteral("produktnummer"));
    m_productNumberAlternative = readString(source, QStringLiteral("alternate_produktnummer"));
    const QJsonValue price = source.value(QStringLiteral("preis_euro_de"));
    // Only a JSON number counts: 12.5 gives 12.5, while the string "12.5" gives 0.0.
    m_price = price.isDouble() ? price.toDouble() : 0.0;
    const QJsonValue gratis = source.value(QStringLiteral("is_kostenlos"));
    // Only the JSON value true sets the flag; the number 1 or the string "true" leaves it false.
    m_gratis = gratis.isBool() && gratis.toBool();
    m_publishTimeSoll = readDate(source, QStringLiteral("erscheinungs_datum_soll"));
    m_publishTimeIst = readDate(source, QStringLiteral("erscheinungs_datum_ist"));
    m_dienstList = readStringList(source, QStringLiteral("dienstList"));
    m_dienstVonList = readStringList(source, QStringLiteral("dienstVonList"));
}

// Adds to the caller's object: keys written here replace equal ones, other keys stay. A null
// target is logged and nothing is written.
void KivoProductInfo::toJson(QJsonObject *target) const
{
    if (!target) {
        qCritical("Can't get ProductData Json!");
        return;
    }
    target->insert(QStringLiteral("cover_url"), m_coverUrl.toString());
    target->insert(QStringLiteral("titel"), m_title);
    target->insert(QStringLiteral("bestandteil"), m_bestandteil);
    target->insert(QStringLiteral("klassenstufe"), m_klassenstufe);
    // Nested again as id and value, the shape fromJson looks for under "dienstart".
    target->insert(QStringLiteral("dienstart"),
                   QJsonObject{{QStringLiteral("id"), m_dienstArtId}, {QStringLiteral("value"), m_dienstArtValue}});
    target->insert(QStringLiteral("untertitel"), m_subtitle);
    target->insert(QStringLiteral("produktnummer"), m_productNumber);
    target->insert(QStringLiteral("alternate_produktnummer"), m_productNumberAlternative);
    target->insert(QStringLiteral("preis_euro_de"), m_price);
    target->insert(QStringLiteral("erscheinungs_datum_soll"), dateText(m_publishTimeSoll));
    target->insert(QStringLiteral("erscheinungs_datum_ist"), dateText(m_publishTimeIst));
    target->insert(QStringLiteral("dienstList"), stringArray(m_dienstList));
    target->insert(QStringLiteral("dienstVonList"), stringArray(m_dienstVonList));
}

// The labels follow the field names, not the JSON keys: the key "titel" appears in the log as
// "title".
void KivoProductInfo::logKivoValues() const
{
    debugLogValues(QStringLiteral("coverUrl"), m_coverUrl);
    debugLogValues(QStringLiteral("title"), m_title);
    debugLogValues(QStringLiteral("bestandteil"), m_bestandteil);
    debugLogValues(QStringLiteral("klassenstufe"), m_klassenstufe);
    debugLogValues(QStringLiteral("dienstArtId"), m_dienstArtId);
    debugLogValues(QStringLiteral("dienstArtValue"), m_dienstArtValue);
    debugLogValues(QStringLiteral("subtitle"), m_subtitle);
    debugLogValues(QStringLiteral("productNumber"), m_productNumber);
    debugLogValues(QStringLiteral("productNumberAlternative"), m_productNumberAlternative);
    debugLogValues(QStringLiteral("dienstList"), m_dienstList);
    debugLogValues(QStringLiteral("dienstVonList"), m_dienstVonList);
    debugLogValues(QStringLiteral("publishTimeSoll"), m_publishTimeSoll);
    debugLogValues(QStringLiteral("publishTimeIst"), m_publishTimeIst);
    debugLogValues(QStringLiteral("price"), m_price);
    debugLogValues(QStringLiteral("gratis"), m_gratis);
}

// ---- entitlement record ----

KivoLicenseInfo::KivoLicenseInfo(const QJsonObject &object)
{
    KivoLicenseInfo::fromJson(object);
}

void KivoLicenseInfo::fromJson(const QJsonObject &object)
{
    m_bookshelfId = readString(object, QStringLiteral("bookshelf_id"));
    m_customerId = readString(object, QStringLiteral("customer_id"));
    m_dienstId = readString(object, QStringLiteral("dienst_id"));
    m_productNumber = readString(object, QStringLiteral("produktnummer"));
    m_statusId = readString(object, QStringLiteral("status_id"));
    m_userId = readString(object, QStringLiteral("user_id"));
    const QJsonValue links = object.value(QStringLiteral("_links"));
    // Walks _links, produkt, href one step at a time. If a step is missing or is no object, the
    // value is null, which fails the next isObject check, and the link becomes an empty string.
    const QJsonValue product = links.isObject() ? links.toObject().value(QStringLiteral("produkt")) : QJsonValue();
    m_productLink = product.isObject() ? readString(product.toObject(), QStringLiteral("href")) : QString();
    m_fromDate = readDate(object, QStringLiteral("from_date"));
}

void KivoLicenseInfo::toJson(QJsonObject *target) const
{
    if (!target) {
        qCritical("Can't get LicenseData Json!");
        return;
    }
    target->insert(QStringLiteral("bookshelf_id"), m_bookshelfId);
    target->insert(QStringLiteral("customer_id"), m_customerId);
    target->insert(QStringLiteral("dienst_id"), m_dienstId);
    target->insert(QStringLiteral("produktnummer"), m_productNumber);
    target->insert(QStringLiteral("status_id"), m_statusId);
    target->insert(QStringLiteral("user_id"), m_userId);
    // Replaces a whole "_links" object already in the target, including links other than
    // "produkt".
    target->insert(QStringLiteral("_links"),
                   QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), m_productLink}}}});
    target->insert(QStringLiteral("from_date"), dateText(m_fromDate));
}

void KivoLicenseInfo::logKivoValues() const
{
    debugLogValues(QStringLiteral("bookshelfId"), m_bookshelfId);
    debugLogValues(QStringLiteral("customerId"), m_customerId);
    debugLogValues(QStringLiteral("dienstId"), m_dienstId);
    debugLogValues(QStringLiteral("productNumber"), m_productNumber);
    debugLogValues(QStringLiteral("statusId"), m_statusId);
    debugLogValues(QStringLiteral("userId"), m_userId);
    debugLogValues(QStringLiteral("productLink"), m_productLink);
    debugLogValues(QStringLiteral("fromDate"), m_fromDate);
}

// ---- usage record ----

KivoUserInfo::KivoUserInfo(const QJsonObject &object)
{
    KivoUserInfo::fromJson(object);
}

void KivoUserInfo::fromJson(const QJsonObject &object)
{
    // A missing key, a text or a number with a fraction counts as 0 clicks.
    m_clicks = object.value(QStringLiteral("clicks")).toInt(0);
    m_lastClicked = readDate(object, QStringLiteral("lastClicked"));
    m_timestamp = readDate(object, QStringLiteral("timestamp"));
    const QJsonValue favorite = object.value(QStringLiteral("favorite"));
    m_favorite = favorite.isBool() && favorite.toBool();
}

void KivoUserInfo::toJson(QJsonObject *target) const
{
    if (!target) {
        qCritical("Can't get UserData Json!");
        return;
    }
    target->insert(QStringLiteral("clicks"), m_clicks);
    target->insert(QStringLiteral("lastClicked"), dateText(m_lastClicked));
    target->insert(QStringLiteral("timestamp"), dateText(m_timestamp));
    target->insert(QStringLiteral("favorite"), m_favorite);
}

void KivoUserInfo::logKivoValues() const
{
    debugLogValues(QStringLiteral("clicks"), m_clicks);
    debugLogValues(QStringLiteral("lastClicked"), m_lastClicked);
    debugLogValues(QStringLiteral("timestamp"), m_timestamp);
    debugLogValues(QStringLiteral("favorite"), m_favorite);
}

// Writing back the same count, say 5 over 5, must not look like a new use of the product, hence
// the early return before the time stamp.
void KivoUserInfo::setClicks(int count)
{
    if (count == m_clicks)
        return;
    m_clicks = count;
    updateLastClicked();
}

// Takes the local time and leaves m_timestamp alone; that field changes only when a record is
// loaded.
void KivoUserInfo::updateLastClicked()
{
    m_lastClicked = QDateTime::currentDateTime();
}

} // namespace ZelkoApp
