#include "keypairs.h"

#include "customsecurity.h"
#include "deploymentsettings.h"
#include "paths.h"

#include <QDir>
#include <QProcess>

QByteArray runOpenSsl(const QStringList &arguments, const QByteArray &input, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("openssl did not start: %1").arg(process.errorString());
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2").arg(arguments.join(QLatin1Char(' ')),
                                                                 QString::fromLocal8Bit(process.readAllStandardError()));
        return {};
    }
    QByteArray out = process.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

KeyPair generateKeyPair(const QString &folder, const QString &name, int bits)
{
    const QString privateKey = QDir(folder).filePath(name + QStringLiteral("-private.pem"));
    const QString publicKey = QDir(folder).filePath(name + QStringLiteral("-public.pem"));
    if (runOpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("rsa_keygen_bits:%1").arg(bits), QStringLiteral("-out"), privateKey})
            .isNull())
        return {};
    if (runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout"),
                    QStringLiteral("-out"), publicKey})
            .isNull())
        return {};
    return {publicKey, privateKey};
}

void useKeyPair(const KeyPair &pair)
{
    DeploymentSettings settings = DeploymentSettings::current();
    settings.publicKeyFile = pair.publicKey;
    settings.privateKeyFile = pair.privateKey;
    DeploymentSettings::setCurrent(settings);
    CustomSecurity::instance()->setFileLocation(Paths::data());
}
