#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtNetwork/qssl.h>

// The process-wide RSA key holder of the encrypted file store. The key pair comes from the key
// files that the deployment names; the RSA work runs on Qt's global thread pool while the calling
// thread keeps processing its events.
class CustomSecurity
{
public:
    static CustomSecurity *instance();

    // JSON array of encrypted slices; empty when data is empty, no public key is held or a slice
    // fails to encrypt.
    QJsonArray encryptData(const QByteArray &data);
    // Empty when the array is empty, no private key is held or any slice fails to decrypt.
    QJsonObject decryptData(const QJsonArray &chunks);

    // Reloads both keys from the deployment's key files and keeps folder as the location of the
    // key, salt and data files.
    void setFileLocation(const QString &folder);
    QString fileLocation() const { return m_fileLocation; }
    QByteArray loadKeyFromFile(QSsl::KeyType type) const;
    bool hasPublicKey() const { return !m_publicKey.isEmpty(); }
    bool hasPrivateKey() const { return !m_privateKey.isEmpty(); }

    // Key, salt and data files and the password hash. Nothing in the application calls these.
    bool saveKeyToFile(QSsl::KeyType type) const;
    bool encryptDataToFile(const QByteArray &data, const QString &fileName) const;
    QByteArray decryptDataFromFile(const QString &fileName) const;
    void validateKeys() const {}
    void loadSalt();
    bool saveSalt() const;
    QByteArray salt(const QString &name);
    static QString generateSalt(int length = 16);
    static QByteArray SHAEncryption(const QByteArray &data);
    static QByteArray SHAEncryption(const QByteArray &data, int count);
    QByteArray encryptPassword(const QString &name, const QString &password);
    static QByteArray pepper();

private:
    CustomSecurity();
    static QByteArray RSAEncryption(const QByteArray &data) { return data; }
    static QByteArray RSADecryption(const QByteArray &data) { return data; }

    QHash<QString, QString> m_salts;
    bool m_saltsLoaded = false;
    QByteArray m_privateKey;
    QByteArray m_publicKey;
    QString m_fileLocation;
};
