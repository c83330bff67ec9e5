/*
 * Keeps the application's key pair and named salts, and encrypts or decrypts data with the keys,
 * in memory or in files in one data folder. The single instance loads the keys when it is created;
 * encryptData and decryptData then hand a copy of the key to a pool thread, while the calling
 * thread goes on processing events. Salts are read from data.dat on first request, created when a
 * name is new and written back at once. File writes replace the old file as a whole or leave it
 * alone.
 */
#include "customsecurity.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "paths.h"
#include "splitter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

namespace {

// Runs task on the global thread pool. The calling thread keeps delivering its events (timers,
// input, further saves) until the task has finished, sleeping in its event loop in between.
template<typename Result, typename Task>
Result runOnPool(Task task)
{
    // The task is copied into the pool job, so it has to own what it uses; the callers capture
    // their data and key by value.
    QFuture<Result> future = QtConcurrent::run([task]() {
        Result result = task();
        // Qt does not wait for a pool thread to end completely, so one may still be ending while
        // the process exits; OpenSSL's exit handler would then free the thread's OpenSSL state
        // while the thread frees it too. Release that state here, before the result is handed back.
        OPENSSL_thread_stop();
        return result;
    });
    if (QCoreApplication::instance()) {
        QFutureWatcher<Result> watcher;
        QEventLoop loop;
        // Connected before setFuture, so that the finished signal cannot be missed. It arrives
        // through the event loop, so a task that ends between the check and exec still makes the
        // loop quit.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!watcher.isFinished())
            loop.exec();
    }
    // Also reached when the application quits every running loop before the task is done.
    future.waitForFinished();
    return future.result();
}

QString keyFilePath(QSsl::KeyType type)
{
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        return type == QSsl::PublicKey ? settings->publicKeyFile() : settings->privateKeyFile();
    const DeploymentSettings &deployment = DeploymentSettings::current();
    return type == QSsl::PublicKey ? deployment.publicKeyFile : deployment.privateKeyFile;
}

// QSaveFile writes to a temporary file and puts it in place of path on commit, so a failure before
// that leaves the old content intact.
bool writePrivately(const QString &path, const QByteArray &data, const char *failedOpen, const char *failedWrite)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << failedOpen << path << "failed with" << file.errorString();
        return false;
    }
    // Set before the first byte is written, so the content is not exposed under wider default
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Zero bytes written counts as a failure too, so empty data is refused and cannot replace an
    // existing file.
    if (file.write(data) <= 0) {
        qCritical().noquote() << failedWrite << path << "failed with" << file.errorString();
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

CustomSecurity *CustomSecurity::instance()
{
    // Created on the first call. The constructor already looks up the key paths, so the settings
    // that should supply them must exist by then.
    static CustomSecurity security;
    return &security;
}

CustomSecurity::CustomSecurity()
{
    setFileLocation(Paths::data());
}

void CustomSecurity::setFileLocation(const QString &folder)
{
    // The keys are read again on every call, even for an unchanged folder, and come from the
    // configured paths rather than from folder.
    m_privateKey = loadKeyFromFile(QSsl::PrivateKey);
    m_publicKey = loadKeyFromFile(QSsl::PublicKey);
    if (folder != m_fileLocation) {
        m_fileLocation = folder;
        if (!m_fileLocation.endsWith(QLatin1Char('/')))
            m_fileLocation += QLatin1Char('/');
    }
}

QByteArray CustomSecurity::loadKeyFromFile(QSsl::KeyType type) const
{
    const QString path = keyFilePath(type);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical().noquote() << "Opening File" << path << "failed with" << file.errorString();
        return {};
    }
    const QByteArray key = file.readAll();
    if (key.isEmpty()) {
        qCritical().noquote() << "Key is Empty" << path << "failed with" << file.errorString();
        return {};
    }
    return key;
}

QJsonArray CustomSecurity::encryptData(const QByteArray &data)
{
    if (data.isEmpty()) {
        qWarning() << "CS/ED empty data";
        return {};
    }
    if (m_publicKey.isEmpty()) {
        qWarning() << "CS/ED empty pk";
        return {};
    }
    // The wait below delivers events, and one of them may call setFileLocation and replace
    // m_publicKey; the task keeps working on its own copy.
    const QByteArray key = m_publicKey;
    return runOnPool<QJsonArray>([data, key]() { return ZelkoApp::Splitter::splitAndEncryptDataPublic(data, key); });
}

QJsonObject CustomSecurity::decryptData(const QJsonArray &chunks)
{
    if (chunks.isEmpty() || m_privateKey.isEmpty())
        return {};
    const QByteArray key = m_privateKey;
    return runOnPool<QJsonObject>([chunks, key]() { return ZelkoApp::Splitter::splitAndDecryptDataPrivate(chunks, key); });
}

bool CustomSecurity::saveKeyToFile(QSsl::KeyType type) const
{
    if (m_fileLocation.isEmpty()) {
        qWarning() << "Requires a valid FileLocation first!";
        return false;
    }
    QDir().mkpath(m_fileLocation);
    const bool isPublic = type == QSsl::PublicKey;
    const QString path = m_fileLocation + (isPublic ? QStringLiteral("publicKey.dat") : QStringLiteral("privateKey.dat"));
    return writePrivately(path, isPublic ? m_publicKey : m_privateKey, "Opening File", "Writing file");
}

bool CustomSecurity::encryptDataToFile(const QByteArray &data, const QString &fileName) const
{
    if (m_fileLocation.isEmpty()) {
        qWarning() << "Requires a valid FileLocation first!";
        return false;
    }
    if (fileName.isEmpty())
        return false;
    // Encryption comes before any file is touched, so when it yields nothing, an earlier file of
    // that name stays as it was.
    const QByteArray encrypted = RSAEncryption(data);
    if (encrypted.isEmpty()) {
        qCritical() << "Encrypted Data is Empty!";
        return false;
    }
    QDir().mkpath(m_fileLocation);
    return writePrivately(m_fileLocation + fileName, encrypted, "Opening File", "Writing file");
}

QByteArray CustomSecurity::decryptDataFromFile(const QString &fileName) const
{
    if (m_fileLocation.isEmpty() || fileName.isEmpty())
        return {};
    const QString path = m_fileLocation + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Opening File" << path << "failed with" << file.errorString();
        return {};
    }
    const QByteArray raw = file.readAll();
    if (raw.isEmpty()) {
        qCritical().noquote() << "Reading file" << path << "failed with" << file.errorString();
        return {};
    }
    const QByteArray data = RSADecryption(raw);
    if (data.isEmpty())
        qCritical() << "Data is Empty!";
    return data;
}

void CustomSecurity::loadSalt()
{
    m_salts.clear();
    // Set even when the file cannot be opened: a first run then starts with an empty set, and
    // saveSalt accepts the first new salt.
    m_saltsLoaded = true;
    const QString path = m_fileLocation + QStringLiteral("data.dat");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Opening File" << path << "failed with" << file.errorString();
        return;
    }
    const QJsonArray entries = QJsonDocument::fromBinaryData(file.readAll()).array();
    // An entry such as {"mail": "3fa0"} stores the salt 3fa0 under the name mail. Only the first
    // pair of an entry is used; saveSalt writes exactly one.
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        if (!object.isEmpty())
            m_salts.insert(object.begin().key(), object.begin().value().toString());
    }
}

bool CustomSecurity::saveSalt() const
{
    // Writing the map before loading it would replace the stored salts with an incomplete set.
    if (!m_saltsLoaded) {
        qCritical() << "Tried to save Salts without loading them first!";
        return false;
    }
    if (m_salts.isEmpty()) {
        qWarning() << "No Salts to save!";
        return false;
    }
    QJsonArray entries;
    for (auto it = m_salts.cbegin(); it != m_salts.cend(); ++it)
        entries.append(QJsonObject{{it.key(), it.value()}});
    QDir().mkpath(m_fileLocation);
    const QString path = m_fileLocation + QStringLiteral("data.dat");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "Opening File" << path << "failed with" << file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(QJsonDocument(entries).toBinaryData()) <= 0 || !file.commit()) {
        qCritical().noquote() << "Failed writing to file" << path << "with" << file.errorString();
        return false;
    }
    return true;
}

QByteArray CustomSecurity::salt(const QString &name)
{
    if (!m_saltsLoaded)
        loadSalt();
    auto it = m_salts.find(name);
    if (it == m_salts.end()) {
        // The new salt is stored at once, because a different one after a restart would change the
        // hashes built on it. saveSalt leaves the map unchanged, so the iterator stays valid.
        it = m_salts.insert(name, generateSalt());
        saveSalt();
    }
    return it.value().toUtf8();
}

// length counts hex digits of 4 random bits each, so 32 digits carry 128 bits. They come from the
// operating system's generator.
QString CustomSecurity::generateSalt(int length)
{
    static const char digits[] = "0123456789abcdef";
    QString salt;
    salt.reserve(length);
    for (int i = 0; i < length; ++i)
        salt += QLatin1Char(digits[QRandomGenerator::system()->bounded(16)]);
    return salt;
}

// One SHA-256 pass with a raw 32-byte result. The overload with a count uses SHA3-512 and gives 64
// bytes, so the two differ even for a count of 1.
QByteArray CustomSecurity::SHAEncryption(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray CustomSecurity::SHAEncryption(const QByteArray &data, int count)
{
    QByteArray result = data;
    for (int i = 0; i < count; ++i)
        result = QCryptographicHash::hash(result, QCryptographicHash::Sha3_512);
    return result;
}

QByteArray CustomSecurity::encryptPassword(const QString &name, const QString &password)
{
    return SHAEncryption(salt(name) + SHAEncryption(password.toUtf8()) + pepper(), 3);
}

QByteArray CustomSecurity::pepper()
{
    // The deployment settings carry no pepper yet; nothing calls the password hash.
    return {};
}
