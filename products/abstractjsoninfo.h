#pragma once

#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ZelkoApp {

// The base of a product's JSON sub-records: each reads itself from an object (fromJson) and
// writes its keys into an object the caller owns (toJson). The owner keeps the ready flag.
class AbstractJsonInfo
{
public:
    AbstractJsonInfo() = default;
    AbstractJsonInfo(const AbstractJsonInfo &) = default;
    AbstractJsonInfo &operator=(const AbstractJsonInfo &) = default;
    virtual ~AbstractJsonInfo();
    virtual void fromJson(const QJsonObject &object) = 0;
    virtual void toJson(QJsonObject *target) const = 0;
    virtual void logKivoValues() const;

    bool ready() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }

    // Strict readers: a missing key or a value of another JSON type gives the default.
    static QString readString(const QJsonObject &object, const QString &key);
    static QDateTime readDate(const QJsonObject &object, const QString &key);
    static QStringList readStringList(const QJsonObject &object, const QString &key);
    // Decimal digits inside a JSON string; anything else gives 0.
    static qint64 readSize(const QJsonObject &object, const QString &key);
    static QDateTime parseDate(const QString &text);
    // ISO 8601 at whole seconds; an invalid date gives "".
    static QString dateText(const QDateTime &date);

protected:
    // Value logging hooks of the records; they log nothing.
    void debugLogValues(const QString &, const QString &) const {}
    void debugLogValues(const QString &, const QDateTime &) const {}
    void debugLogValues(const QString &, bool) const {}
    void debugLogValues(const QString &, const QUrl &) const {}
    void debugLogValues(const QString &, double) const {}
    void debugLogValues(const QString &, const QStringList &) const {}
    void debugLogValues(const QString &, int) const {}
    void debugLogValues(const QString &, const QDir &) const {}
    void debugLogValues(const QString &, qint64) const {}

private:
    bool m_ready = false;
};

} // namespace ZelkoApp
