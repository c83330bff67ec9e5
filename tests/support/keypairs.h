#pragma once

#include <QString>

// RSA key pairs made with the openssl command line for one test run.
struct KeyPair
{
    QString publicKey;  // SubjectPublicKeyInfo PEM file
    QString privateKey; // PKCS#8 PEM file
    bool isValid() const { return !publicKey.isEmpty(); }
};

// Generates a pair of the given size in folder; name prefixes the file names.
KeyPair generateKeyPair(const QString &folder, const QString &name, int bits);

// Runs openssl with arguments; stdin is written to it. Returns its standard output, or a null
// array (with the reason in error) when it does not exit with 0.
QByteArray runOpenSsl(const QStringList &arguments, const QByteArray &input = {}, QString *error = nullptr);

// Makes pair the deployment's key files and has the key holder reload them.
void useKeyPair(const KeyPair &pair);
