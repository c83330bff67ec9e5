/*
 * Holds the account data in memory and tells QML about changes. The setters signal their own
 * property, while the fields read from JSON share dataChanged(), sent once after fromJson() has
 * filled them all. Some getters fall back to a second field when the first is empty, so what they
 * return can differ from what toJson() stores.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace ZelkoApp {

// The signed-in user as the identity server describes them in the ID token's claims.
class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool autologin READ autologin WRITE setAutologin NOTIFY autologinChanged)
    Q_PROPERTY(QDateTime lastlogin READ lastlogin WRITE setLastlogin NOTIFY lastloginChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY dataChanged)
    Q_PROPERTY(QString customerNumber READ customerNumber NOTIFY dataChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY dataChanged)
    Q_PROPERTY(QString email READ email NOTIFY dataChanged)
    Q_PROPERTY(UserAttributes attributes READ attributes NOTIFY dataChanged)
    Q_PROPERTY(bool hasAttributes READ hasAttributes NOTIFY dataChanged)
    Q_PROPERTY(bool isAussendienst READ isAussendienst NOTIFY dataChanged)
    Q_PROPERTY(bool isReferendar READ isReferendar NOTIFY dataChanged)
    Q_PROPERTY(bool isSchule READ isSchule NOTIFY dataChanged)
    Q_PROPERTY(bool isLehrer READ isLehrer NOTIFY dataChanged)
    Q_PROPERTY(bool isLehrerOhneSchule READ isLehrerOhneSchule NOTIFY dataChanged)

public:
    // Each value is a separate bit, so that one number can hold several roles. The numbers are
    // written to the stored session by toJson(), so existing ones must not be renumbered.
    enum UserAttribute {
        NoAttribute = 0,
        Aussendienst = 1,
        Referendar = 2,
        Schule = 4,
        Lehrer = 8,
        LehrerOhneSchule = 16,
    };
    Q_DECLARE_FLAGS(UserAttributes, UserAttribute)
    Q_FLAG(UserAttributes)

    explicit User(QObject *parent = nullptr);

    bool autologin() const { return m_autologin; }
    void setAutologin(bool autologin);
    QDateTime lastlogin() const { return m_lastlogin; }
    void setLastlogin(const QDateTime &lastlogin);

    QString token() const { return m_token; }
    void setToken(const QString &token);
    QString subject() const { return m_subject; }
    // Prefers the subject and falls back to the customer number, so it can be filled even while
    // isValid() is false.
    QString userId() const { return m_subject.isEmpty() ? m_customerNumber : m_subject; }
    QString customerNumber() const { return m_customerNumber; }
    // The e-mail address stands in for an empty name here only; m_displayName itself stays empty
    // and is stored that way.
    QString displayName() const { return m_displayName.isEmpty() ? m_email : m_displayName; }
    QString email() const { return m_email; }
    UserAttributes attributes() const { return m_attributes; }
    bool hasAttributes() const { return m_attributes != NoAttribute; }
    bool isAussendienst() const { return m_attributes.testFlag(Aussendienst); }
    bool isReferendar() const { return m_attributes.testFlag(Referendar); }
    bool isSchule() const { return m_attributes.testFlag(Schule); }
    bool isLehrer() const { return m_attributes.testFlag(Lehrer); }
    bool isLehrerOhneSchule() const { return m_attributes.testFlag(LehrerOhneSchule); }
    QByteArray password() const { return m_password; }

    // Only the subject counts: a user with an e-mail address and a token but no subject is not
    // valid.
    bool isValid() const { return !m_subject.isEmpty(); }
    void clear();
    void fromJson(const QJsonObject &claims);
    QJsonObject toJson(QJsonObject &target) const;

    Q_INVOKABLE void debugLog() const {}

signals:
    void autologinChanged();
    void lastloginChanged();
    void dataChanged();
    void tokenChanged();

private:
    bool m_autologin = false;
    QString m_token;
    QString m_subject;
    QString m_customerNumber;
    QString m_displayName;
    QString m_email;
    UserAttributes m_attributes = NoAttribute;
    // Has to be UTF-8 text, since fromJson() and toJson() convert it through QString.
    QByteArray m_password;
    QDateTime m_lastlogin;
};

} // namespace ZelkoApp

// Lets two enumerators be combined with | into UserAttributes instead of a plain int.
Q_DECLARE_OPERATORS_FOR_FLAGS(ZelkoApp::User::UserAttributes)
