/*
 * Fills the user from a JSON object and writes it back to one. fromJson() takes both the claims of
 * a token and the object that toJson() stored, which is why several fields are looked up under two
 * keys. Most fields keep their old value when the input lacks them, so clear() has to come first
 * when another user signs in.
 */
#include "user.h"

#include <QJsonArray>

namespace ZelkoApp {

namespace {

// The value of key when it is a JSON string, else fallback.
QString text(const QJsonObject &claims, const QString &key, const QString &fallback)
{
    const QJsonValue value = claims.value(key);
    return value.isString() ? value.toString() : fallback;
}

// The match is exact and case-sensitive. An unknown role gives 0, which changes nothing when it is
// OR-ed into the flags.
User::UserAttribute roleFlag(const QString &role)
{
    if (role == QLatin1String("aussendienst")) return User::Aussendienst;
    if (role == QLatin1String("referendar")) return User::Referendar;
    if (role == QLatin1String("schule")) return User::Schule;
    if (role == QLatin1String("lehrer")) return User::Lehrer;
    if (role == QLatin1String("lehrer-ohne-schule")) return User::LehrerOhneSchule;
    return User::NoAttribute;
}

} // namespace

User::User(QObject *parent)
    : QObject(parent)
{
}

void User::setAutologin(bool autologin)
{
    if (m_autologin == autologin)
        return;
    m_autologin = autologin;
    emit autologinChanged();
}

void User::setLastlogin(const QDateTime &lastlogin)
{
    if (m_lastlogin == lastlogin)
        return;
    m_lastlogin = lastlogin;
    emit lastloginChanged();
}

void User::setToken(const QString &token)
{
    if (m_token == token)
        return;
    m_token = token;
    emit tokenChanged();
}

void User::clear()
{
    m_autologin = false;
    m_token.clear();
    m_customerNumber.clear();
    m_subject.clear();
    m_displayName.clear();
    m_email.clear();
    m_attributes = NoAttribute;
    m_password.clear();
    m_lastlogin = QDateTime();
}

void User::fromJson(const QJsonObject &claims)
{
    m_autologin = claims.value(QStringLiteral("autologin")).toBool(m_autologin);
    m_subject = text(claims, QStringLiteral("sub"), m_subject);
    // The inner call supplies the fallback, so "customerNumber" wins over "customer_number", and
    // the current value is the last resort.
    m_customerNumber = text(claims, QStringLiteral("customerNumber"),
                            text(claims, QStringLiteral("customer_number"), m_customerNumber));
    // Without either display name key the old name is dropped in favour of "name", or of an empty
    // string, and displayName() then shows the e-mail address.
    if (claims.contains(QStringLiteral("displayName")) || claims.contains(QStringLiteral("display_name")))
        m_displayName = text(claims, QStringLiteral("displayName"),
                             text(claims, QStringLiteral("display_name"), m_displayName));
    else
        m_displayName = text(claims, QStringLiteral("name"), QString());
    m_email = text(claims, QStringLiteral("email"), m_email);

    // Roles replace the flags as a whole: "lehrer" and "referendar" together give 8 | 2 = 10,
    // whatever was set before.
    if (claims.contains(QStringLiteral("realm_access"))) {
        m_attributes = NoAttribute;
        const QJsonArray roles = claims.value(QStringLiteral("realm_access")).toObject().value(QStringLiteral("roles")).toArray();
        for (const QJsonValue &role : roles) {
            if (role.isString())
                m_attributes |= roleFlag(role.toString());
        }
    } else if (claims.value(QStringLiteral("attributes")).isObject()) {
        const QJsonObject attributes = claims.value(QStringLiteral("attributes")).toObject();
        // setFlag() also clears, so a key that is missing from the object switches its flag off.
        const auto apply = [&](const char *key, UserAttribute flag) {
            m_attributes.setFlag(flag, attributes.value(QLatin1String(key)).toBool(false));
        };
        apply("is_aussendienst", Aussendienst);
        apply("is_referendar", Referendar);
        apply("is_school", Schule);
        apply("is_teacher", Lehrer);
        apply("is_teacher_without_school", LehrerOhneSchule);
    } else {
        // The stored form is the plain number from toJson(): 10 brings back Referendar and Lehrer.
        // Without the key the flags stay.
        m_attributes = UserAttributes(claims.value(QStringLiteral("attributes")).toInt(int(m_attributes)));
    }

    m_password = text(claims, QStringLiteral("client"),
                      text(claims, QStringLiteral("pwRSA"), QString::fromUtf8(m_password)))
                     .toUtf8();
    emit dataChanged();
}

// Adds the fields under "user" and leaves other keys of target alone. fromJson() expects that
// inner object, not target. The token is not written.
QJsonObject User::toJson(QJsonObject &target) const
{
    QJsonObject user;
    user.insert(QStringLiteral("autologin"), m_autologin);
    user.insert(QStringLiteral("customerNumber"), m_customerNumber);
    user.insert(QStringLiteral("sub"), m_subject);
    user.insert(QStringLiteral("displayName"), m_displayName);
    user.insert(QStringLiteral("email"), m_email);
    user.insert(QStringLiteral("attributes"), int(m_attributes));
    user.insert(QStringLiteral("client"), QString::fromUtf8(m_password));
    user.insert(QStringLiteral("lastLogin"), m_lastlogin.toString(Qt::ISODate));
    target.insert(QStringLiteral("user"), user);
    return target;
}

} // namespace ZelkoApp
