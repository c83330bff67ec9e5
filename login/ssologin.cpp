/*
 * Signs a user in with e-mail address and password, sending the password encrypted with the
 * server's RSA public key. That key has to be there first: init() fetches it from the server, or
 * reads the stored copy when no request can be started. login() takes credentials from its
 * argument, the current user or the session on disk, and the server's answer fills the user and
 * moves the state to Validated. loadUser() restores a session from disk without the server and
 * sets Cached instead. busy() is true while a login request is under way and keeps login(),
 * loadKey() and loadUser() from overlapping it.
 */
#include "ssologin.h"

#include "applicationsettings.h"
#include "cipher.h"
#include "deploymentsettings.h"
#include "paths.h"
#include "secureio.h"
#include "ssologinrequest.h"
#include "ssopublickeyrequest.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace ZelkoApp {

namespace {

// Appends path to the configured SSO address, keeping any base path. Trailing slashes are cut
// first because path starts with one: a base of "/sso/" and "/user/api" give "/sso/user/api", not
// "/sso//user/api".
QUrl endpoint(const QString &path)
{
    QUrl url = ApplicationSettings::instance() ? ApplicationSettings::instance()->ssoUrl()
                                               : DeploymentSettings::current().ssoHost;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

} // namespace

SsoLogin::SsoLogin(QObject *parent)
    : LoginMethod(parent)
    , m_cipher(new Cipher(this))
{
    setUser(new User(this));
    setPreferences(new UserPreferences(this));
}

SsoLogin::~SsoLogin()
{
    // The cipher is a child object and is destroyed later, by the QObject base, so it can still
    // free the key here.
    setKey(nullptr);
}

QString SsoLogin::keyPath()
{
    return Paths::data(QStringLiteral("key.pubkey"));
}

QUrl SsoLogin::publicKeyUrl() const
{
    return endpoint(QStringLiteral("/user/api/1.0/public/public-key"));
}

QUrl SsoLogin::authenticateUrl() const
{
    return endpoint(QStringLiteral("/user/api/1.0/public/session/authenticate"));
}

// Takes ownership of key and frees the previous one through the cipher. Passing the key already
// held is harmless, as it is not freed then. Null just releases the current key.
void SsoLogin::setKey(EVP_PKEY *key)
{
    if (m_key && m_key != key)
        m_cipher->freeRSAKey(m_key);
    m_key = key;
}

bool SsoLogin::loadRSA(const QByteArray &bytes)
{
    if (!m_cipher)
        return false;
    setKey(nullptr);
    if (bytes.isEmpty())
        return false;
    setKey(m_cipher->getPublicKey(bytes));
    setReady(m_key != nullptr);
    return ready();
}

void SsoLogin::init()
{
    if (initialized())
        return;
    // A missing key does not stop initialization; login() asks for it again when it finds none.
    if (!loadKey())
        qCritical("SsoLogin couldn't load key");
    LoginMethod::init();
}

// True has two meanings: online, that a request has started and the key will arrive later in
// onKeyRequestDone(); from the file, that a usable key is loaded now. Callers must not take true
// as proof that m_key is set.
bool SsoLogin::loadKey()
{
    if (busy()) {
        qWarning("SsoLogin already busy, can't load key");
        return false;
    }
    noError();
    if (isOnline()) {
        auto *request = new SsoPublicKeyRequest(network(), publicKeyUrl(), this);
        connect(request, &SimpleNet::Request::done, this, [this, request] { onKeyRequestDone(request); },
                Qt::DirectConnection);
        if (request->request())
            return true;
        // A request that did not start has no answer to wait for, so it is deleted here and the
        // stored key file is tried instead.
        delete request;
    }

    QFile file(keyPath());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("SsoLogin couldn't open key file");
        return false;
    }
    const QByteArray pem = file.readAll();
    setKey(nullptr);
    setKey(pem.isEmpty() ? nullptr : m_cipher->getPublicKey(pem));
    setReady(m_key != nullptr);
    return ready();
}

void SsoLogin::onKeyRequestDone(SsoPublicKeyRequest *request)
{
    if (request->hasFinished()) {
        const QByteArray key = request->key();
        setKey(nullptr);
        if (!key.isEmpty()) {
            setKey(m_cipher->getPublicKey(key));
            setReady(m_key != nullptr);
            // Only bytes the cipher could turn into a key are written to disk, so an unusable
            // answer does not replace the stored copy.
            if (ready())
                saveKey(key);
        }
    } else {
        // A failed request leaves the key already in memory untouched.
        onError(NetworkError, 1);
    }
    // This runs directly inside the request's own done signal, so deletion has to wait for the
    // event loop.
    request->deleteLater();
}

bool SsoLogin::saveKey(const QByteArray &key)
{
    if (key.isEmpty()) {
        qCritical("SsoLogin can't save empty key");
        return false;
    }
    // Written aside and renamed over the old key: a failed save keeps it.
    QSaveFile file(keyPath());
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical("SsoLogin couldn't open key file");
        return false;
    }
    // A short write, or -1 on error, differs from the key's size and counts as a failure just like
    // a failed commit.
    if (file.write(key) != key.size() || !file.commit()) {
        qCritical("SsoLogin couldn't write key file");
        file.cancelWriting();
        return false;
    }
    return true;
}

// True only means that the request was started; the outcome follows in onLoginRequestDone().
bool SsoLogin::login(const QVariantMap &data)
{
    if (busy()) {
        qWarning("SsoLogin already busy, can't login");
        return false;
    }
    noError();

    bool autologin = false;
    QString email;
    QByteArray password;
    // Given data wins completely: a missing e-mail or password is not filled in from the stored
    // user but rejected further down. With no data, loadUser() may run here and emit loggedIn()
    // for the cached session before the server has been asked.
    if (!data.isEmpty()) {
        autologin = data.value(QStringLiteral("autologin")).toBool();
        email = data.value(QStringLiteral("email")).toString();
        password = data.value(QStringLiteral("password")).toString().toUtf8();
    } else if (user()->isValid() || loadUser()) {
        autologin = user()->autologin();
        email = user()->email();
        password = user()->password();
    } else {
        clearUser();
        qCritical("SsoLogin couldn't load user, can't login");
        return false;
    }

    if (!isOnline()) {
        qCritical("SsoLogin no network connection, can't login");
        // With a valid user at hand, being offline is not reported as an error; the call only
        // returns false.
        if (user()->isValid())
            return false;
        onError(NetworkError, 8);
        return false;
    }
    if (!m_key) {
        qCritical("SsoLogin no rsa");
        // Asked for first: loading starts with clearing the error pair, which must stay set.
        loadKey();
        onError(AppError, 1);
        return false;
    }
    if (email.isEmpty() || password.isEmpty()) {
        qCritical("SsoLogin no login information provided");
        onError(UserError, 4);
        return false;
    }

    const QByteArray encrypted = m_cipher->encryptRSA(m_key, password).toBase64();
    password.fill('\0');
    if (encrypted.isEmpty())
        return false;

    auto *request = new SsoLoginRequest(network(), authenticateUrl(), this);
    connect(request, &SimpleNet::Request::done, this, [this, request] { onLoginRequestDone(request); },
            Qt::DirectConnection);
    if (!request->login(autologin, email.toUtf8(), encrypted)) {
        delete request;
        return false;
    }
    setBusy(true);
    return true;
}

void SsoLogin::onLoginRequestDone(SsoLoginRequest *request)
{
    // Cleared first, so that slots reached by the signals below can call login() or loadUser()
    // without being turned away as busy.
    setBusy(false);
    if (!request->hasFinished()) {
        // Sorts failures by origin. An error other than NetworkOrStatusCode gives NetworkError 2;
        // otherwise a status of 200 gives RequestError with the request's error, and a status such
        // as 503 gives NetworkError 503.
        if (request->requestError() != SimpleNet::Request::NetworkOrStatusCode)
            onError(NetworkError, 2);
        else if (request->statusCode() == 200)
            onError(RequestError, request->requestError());
        else
            onError(NetworkError, request->statusCode());
    } else {
        const QJsonObject answer = request->document().object();
        // Qt returns an empty object also when the document holds none, for example an array, so
        // such answers end here too.
        if (answer.isEmpty()) {
            onError(ApiError, 5);
            logout();
        } else {
            user()->fromJson(answer);
            if (user()->isValid()) {
                setState(Validated);
                saveUser();
                emit loggedIn();
            } else {
                setState(Unknown);
                clearUser();
            }
        }
    }
    // The request holds the e-mail address and the encrypted password: it goes with its answer.
    request->setPassword(QByteArray());
    request->deleteLater();
}

// Reads two files in turn: the session file names the customer and its expiry, and the customer's
// folder holds the user and preferences.
bool SsoLogin::loadUser()
{
    if (busy()) {
        qWarning("SsoLogin already busy");
        return false;
    }
    if (!QFile::exists(path())) {
        qCritical() << "SsoLogin user file not found" << path();
        return false;
    }
    noError();
    const QJsonObject session = SecureIO::readFromDisk(path(), true);
    if (session.isEmpty()) {
        qWarning("SsoLogin user data is empty, can't login");
        return false;
    }
    // Parsed in Qt's default text format. A missing or unreadable date is invalid and is refused
    // in the same way as an expired one.
    const QDateTime validDate = QDateTime::fromString(session.value(QStringLiteral("valid_date")).toString());
    if (!validDate.isValid() || validDate < QDateTime::currentDateTime()) {
        qWarning("SsoLogin user data is too old, can't login");
        onError(AppError, 6);
        return false;
    }
    const QString customerNumber = session.value(QStringLiteral("customerNumber")).toString();
    if (customerNumber.isEmpty()) {
        qCritical("SsoLogin no userid found, can't login");
        onError(AppError, 7);
        return false;
    }
    // The number names a folder: only a plain name is taken.
    if (!Paths::isSafeSegment(customerNumber)) {
        qCritical("SsoLogin customer number is no plain name, can't login");
        onError(AppError, 7);
        return false;
    }
    const QJsonObject stored =
        SecureIO::readFromDisk(Paths::data(QStringLiteral("%1/userData.dat").arg(customerNumber)), true);
    if (stored.isEmpty()) {
        qWarning("SsoLogin user is empty, can't login");
        onError(AppError, 7);
        return false;
    }
    user()->fromJson(stored.value(QStringLiteral("user")).toObject());
    if (user()->isValid()) {
        preferences()->fromJson(stored);
        // Cached marks a user taken from disk and not confirmed by the server; it is set before
        // loggedIn() so that slots see the right state.
        setState(Cached);
        emit loggedIn();
    } else {
        clearUser();
        qCritical("SsoLogin loaded user is invalid, can't login");
        onError(AppError, 7);
    }
    return true;
}

bool SsoLogin::saveUser()
{
    return false;
}

bool SsoLogin::clearUser()
{
    return false;
}

bool SsoLogin::logout()
{
    // Purely local: no request goes to the server, and the public key stays loaded for the next
    // login.
    user()->clear();
    setState(Invalid);
    emit loggedOut();
    return true;
}

} // namespace ZelkoApp
