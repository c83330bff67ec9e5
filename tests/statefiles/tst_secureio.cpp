// The JSON file store: plain and encrypted files, their bytes, the read fallbacks, atomic and
// private saves, nested saves and the RSA slice format shared with the openssl command line.

#include "cipher.h"
#include "customsecurity.h"
#include "deploymentsettings.h"
#include "keypairs.h"
#include "paths.h"
#include "secureio.h"
#include "splitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

using ZelkoApp::SecureIO;
using ZelkoApp::Splitter;

namespace {

// Collects the log lines of one scope.
class LogCapture
{
public:
    // Starts with an empty list and remembers the handler it replaces. The list is shared by all
    // captures, so a second one opened inside the first would clear its lines.
    LogCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&LogCapture::handler); }
    // Puts the previous handler back; until then the messages are only collected and not passed on
    // to it.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    // Static because Qt takes a plain function pointer, which has no object to store into; hence
    // the static list as well.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList LogCapture::s_lines;

QByteArray readRaw(const QString &path)
{
    // A file that cannot be opened and an empty file both compare equal to QByteArray(), so tests
    // that need to tell them apart check for existence.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeRaw(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed check leaves only this helper: the test is marked as failed but its remaining lines
    // still run.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits and keeps the permission bits, so a regular file with
    // 0100600 gives 0600. A path that cannot be examined gives 0.
    return info.st_mode & 07777;
}

// An object whose compact JSON text is exactly size bytes.
QJsonObject objectOfSize(int size)
{
    // The frame {"k":""} takes 8 bytes and each x adds one, so 150 gives 142 letters. The size
    // must be at least 8.
    return QJsonObject{{QStringLiteral("k"), QString(size - 8, QLatin1Char('x'))}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The slices of an encrypted file: its hex-decoded JSON array.
QJsonArray slicesOf(const QString &path)
{
    // Undoes just the outer hex layer. The elements are still encrypted slices as base64 text.
    return QJsonDocument::fromJson(QByteArray::fromHex(readRaw(path))).array();
}

// Little-endian 32-bit words, for binary JSON written by hand.
QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray out;
    for (const quint32 value : values) {
        // Shifts out the lowest byte first, whatever the byte order of the machine: 12 becomes 0c
        // 00 00 00.
        for (int i = 0; i < 4; ++i)
            out.append(char((value >> (8 * i)) & 0xff));
    }
    return out;
}

// The tag and version 1, which come before the root of each handmade sample; the "other version"
// row writes a 2 in the second place.
const QByteArray BinaryHeader = QByteArray("qbjs") + words({1});

// Binary JSON of count arrays, each the only element of the one around it.
QByteArray nestedArrays(int count)
{
    // A container starts with its size, its element count shifted left by one with the object bit
    // below, and the offset of its table. An empty array is just these 12 bytes, with the table
    // offset at the end.
    QByteArray inner = words({12, 0, 12}); // []
    for (int i = 1; i < count; ++i) {
        const quint32 size = quint32(12 + inner.size() + 4);
        // The inner array follows the 12-byte head and the one-entry table comes last. For count 2
        // the inner part has 12 bytes, so the size is 12 + 12 + 4 = 28 and the table sits at 24.
        // The entry joins type 4, an array, with the offset 12 shifted left by 5.
        inner = words({size, 1 << 1, quint32(12 + inner.size())}) + inner + words({4 | (12u << 5)});
    }
    return BinaryHeader + inner;
}

} // namespace

// Saves and reads files through SecureIO and compares them with bytes built by hand, by Qt or by
// openssl. A plain file is the JSON text as hex. An encrypted one takes the base64 of the compact
// text, cuts it into pieces of 200 characters, encrypts each with RSA and stores the results as
// base64 strings in a JSON array, again as hex. The tests share one folder and the key files made
// at the start, and some switch the active pair, which init() sets back.
class TstSecureIO : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_keys;
    QTemporaryDir m_dir;
    KeyPair m_pair;      // 4096 bits, the size the application uses
    KeyPair m_otherPair; // another deployment's pair
    KeyPair m_smallPair; // too small for 200-byte slices

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QByteArray openssl(const QStringList &arguments, const QByteArray &input = {})
    {
        QString error;
        const QByteArray out = runOpenSsl(arguments, input, &error);
        // A null result means failure and an empty one means success without output, so callers
        // test isNull() and not isEmpty().
        if (out.isNull())
            qWarning().noquote() << error;
        return out;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
        QCoreApplication::setApplicationName(QStringLiteral("brisa"));
        DeploymentSettings::setCurrent(DeploymentSettings::defaults());
        // filesArePrivate() looks at the data folder and saves into it, so the folder has to be
        // there before the tests run.
        Paths::ensurePaths();
        QVERIFY(m_keys.isValid() && m_dir.isValid());
        m_pair = generateKeyPair(m_keys.path(), QStringLiteral("main"), 4096);
        m_otherPair = generateKeyPair(m_keys.path(), QStringLiteral("other"), 2048);
        // PKCS#1 padding takes 11 bytes of the modulus. 1024 bits are 128 bytes and leave 117, too
        // few for a 200-byte slice, while 2048 bits leave 245 and 4096 bits leave 501.
        m_smallPair = generateKeyPair(m_keys.path(), QStringLiteral("small"), 1024);
        QVERIFY(m_pair.isValid() && m_otherPair.isValid() && m_smallPair.isValid());
    }

    // Runs before each test and row. Tests change the active pair and a failing check returns
    // early, so the pair cannot be left for the tests to restore.
    void init() { useKeyPair(m_pair); }

    void plainBytes_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QByteArray>("fileBytes");
        // The seven characters {"a":1} become 14 hex digits, without a line break or a marker in
        // front.
        QTest::newRow("one member") << QJsonObject{{QStringLiteral("a"), 1}} << QByteArray("7b2261223a317d");
        // An empty object is still four digits on disk, so a saved empty state differs from an
        // empty file.
        QTest::newRow("empty object") << QJsonObject() << QByteArray("7b7d");
        QTest::newRow("non-ASCII as UTF-8") << QJsonObject{{QStringLiteral("ü"), QStringLiteral("ß")}}
                                            << QByteArray("7b22c3bc223a22c39f227d");
    }

    void plainBytes()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QByteArray, fileBytes);
        const QString file = path(QStringLiteral("plain.dat"));
        QVERIFY(SecureIO::saveToDisk(file, object, false));
        QCOMPARE(readRaw(file), fileBytes);
        QCOMPARE(SecureIO::readFromDisk(file, false), object);
    }

    void byteOperationKeepsCallerText()
    {
        const QString file = path(QStringLiteral("usage.dat"));
        // The byte variant gets indented text on purpose: if it parsed and rewrote the JSON, the
        // line breaks and spaces would be lost and the comparison below would fail.
        const QByteArray indented = QJsonDocument(QJsonObject{{QStringLiteral("a"), 1}}).toJson(QJsonDocument::Indented);
        QVERIFY(SecureIO::saveToDisk(file, indented));
        QCOMPARE(readRaw(file), indented.toHex());
        // The extra parentheses keep the commas of the initialiser from splitting the macro's
        // arguments.
        QCOMPARE(SecureIO::readFromDisk(file, false), (QJsonObject{{QStringLiteral("a"), 1}}));
    }

    void readObject_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QJsonObject>("expected");
        const QJsonObject b{{QStringLiteral("b"), 2}};
        QTest::newRow("hex of JSON") << compact(b).toHex() << false << b;
        // Line breaks between the digits, even in the middle of the text, are skipped when the hex
        // is decoded.
        QTest::newRow("hex with line breaks") << QByteArray("7b22\n62223a\n327d\n") << false << b;
        // Text that is not hex is tried as JSON directly, so a file written by hand can be read
        // too.
        QTest::newRow("raw JSON text") << QByteArray("{ \"b\": 2 }\n") << false << b;
        QTest::newRow("Qt binary JSON") << QJsonDocument(b).toBinaryData() << false << b;
        QTest::newRow("array read as object") << QByteArray("[1,2]").toHex() << false << QJsonObject();
        QTest::newRow("raw array read as object") << QByteArray("[1,2]") << false << QJsonObject();
        QTest::newRow("not JSON") << QByteArray("hello, world") << false << QJsonObject();
        QTest::newRow("empty file") << QByteArray("") << false << QJsonObject();
        // QByteArray() is null while the empty string in the row above is not; readObject() uses
        // this difference to decide whether to create the file.
        QTest::newRow("missing file") << QByteArray() << false << QJsonObject();
        QTest::newRow("missing file, encrypted") << QByteArray() << true << QJsonObject();
        // The file holds an object where the encrypted form needs an array of slices. There is no
        // fallback to the plain reading, so the caller gets an empty object.
        QTest::newRow("plain file read as encrypted") << compact(b).toHex() << true << QJsonObject();
        QTest::newRow("empty chunk array") << QByteArray("[]").toHex() << true << QJsonObject();
        QTest::newRow("chunks that are not strings") << QByteArray("[1,{},null]").toHex() << true << QJsonObject();
        // Valid base64, but only 5 bytes long, where a slice made with a 4096-bit key has 512.
        QTest::newRow("chunks that are not base64 of a slice") << QByteArray("[\"aGVsbG8=\"]").toHex() << true << QJsonObject();
    }

    void readObject()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, encrypted);
        QFETCH(QJsonObject, expected);
        const QString file = path(QStringLiteral("read-object.dat"));
        // The rows share one file name, so without this the "missing file" rows would read the
        // file of the row before.
        QFile::remove(file);
        if (!content.isNull())
            writeRaw(file, content);
        LogCapture log;
        QCOMPARE(SecureIO::readFromDisk(file, encrypted), expected);
        // A missing file is a normal state and must log nothing. The other rows may log, so their
        // lines are not checked.
        if (content.isNull())
            QCOMPARE(log.lines(), QStringList());
    }

    void readArray_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QJsonArray>("expected");
        const QJsonArray array{1, 2};
        QTest::newRow("hex of JSON") << QByteArray("[1,2]").toHex() << array;
        QTest::newRow("raw JSON text") << QByteArray("[1, 2]") << array;
        QTest::newRow("Qt binary JSON") << QJsonDocument(array).toBinaryData() << array;
        // The mirror of the object test: the wrong kind of root gives an empty result and not a
        // converted one.
        QTest::newRow("object read as array") << QByteArray("{\"a\":1}").toHex() << QJsonArray();
        QTest::newRow("missing file") << QByteArray() << QJsonArray();
    }

    void readArray()
    {
        QFETCH(QByteArray, content);
        QFETCH(QJsonArray, expected);
        const QString file = path(QStringLiteral("read-array.dat"));
        QFile::remove(file);
        if (!content.isNull())
            writeRaw(file, content);
        LogCapture log;
        // Without the second argument the call reads an array; with it, an object.
        QCOMPARE(SecureIO::readFromDisk(file), expected);
        if (content.isNull())
            QCOMPARE(log.lines(), QStringList());
    }

    // Binary JSON whose sizes and offsets do not fit its length reads as nothing, without
    // touching memory past the data, and the file stays as it was.
    void damagedBinaryJson_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Root: size, object bit and length, table offset.
        QTest::newRow("root size beyond the data")
            << QByteArray::fromHex("71626a7301000000ffffffff7485010000050000");
        // The same damage under the hex layer, so the checks must also hold for binary JSON that
        // appears only after decoding.
        QTest::newRow("root size beyond the data, as hex text") << QByteArray("71626a7301000000ffffffff7485010000050000");
        // The second word announces 0x40000000 members, but between offset 12 and the size of 16
        // there is room for one entry.
        QTest::newRow("table longer than the root") << BinaryHeader + words({16, 0x80000001u, 12, 1});
        // 0x40000001 entries of 4 bytes make 0x100000004, which is 4 in 32 bits. A check that
        // multiplies in 32 bits would see a table that exactly fits the space from 12 to 16.
        QTest::newRow("table length that wraps 32 bits") << BinaryHeader + words({16, (0x40000001u << 1) | 1, 12, 12});
        // The table starts at 16 and its only entry points to 16, so the member would be read out
        // of the table itself.
        QTest::newRow("entry offset inside the table") << BinaryHeader + words({20, (1 << 1) | 1, 16, 0, 16});
        // The member begins at 12 and its key length says 0xfff0, though the table at 20 leaves no
        // room for such a key.
        QTest::newRow("key length beyond the entry data")
            << BinaryHeader + words({24, (1 << 1) | 1, 20, 0 | (1 << 4), 0xfff0, 12});
        QTest::newRow("string length beyond the data") << BinaryHeader + words({24, 1 << 1, 20, 0x7ffffff0, 3 | (12u << 5)});
        QTest::newRow("nested container larger than its parent")
            << BinaryHeader + words({32, 1 << 1, 28, 0xffff, 0, 12, 4 | (12u << 5)});
        // A double takes 8 bytes; starting at 14 it would end at 22, past the table at 16 and past
        // the root size of 20.
        QTest::newRow("double past the table") << BinaryHeader + words({20, 1 << 1, 16, 0, 2 | (14u << 5)});
        QTest::newRow("unknown value type") << BinaryHeader + words({16, 1 << 1, 12, 7});
        QTest::newRow("array where an object is announced") << BinaryHeader + words({32, 1 << 1, 28, 12, 0, 12, 5 | (12u << 5)});
        // Ten times the depth that binaryJsonWrittenByQt() requires to work. The reader has to
        // refuse it before the recursion uses up the stack.
        QTest::newRow("nesting beyond every sane depth") << nestedArrays(5000);
        QTest::newRow("cut after the header") << BinaryHeader + words({12});
        // The root behind the header is a correct empty array; only the version 2 makes the file
        // unreadable.
        QTest::newRow("other version") << QByteArray("qbjs") + words({2, 12, 0, 12});
    }

    void damagedBinaryJson()
    {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("damaged-binary.dat"));
        writeRaw(file, content);
        // The object, encrypted and array reads each meet the same bytes, since each of them
        // accepts the binary form.
        QCOMPARE(SecureIO::readFromDisk(file, false), QJsonObject());
        QCOMPARE(SecureIO::readFromDisk(file, true), QJsonObject());
        QCOMPARE(SecureIO::readFromDisk(file), QJsonArray());
        QCOMPARE(readRaw(file), content);
    }

    // Files Qt wrote in its binary form still read, to the same content: written again by Qt,
    // the bytes are the same.
    void binaryJsonWrittenByQt()
    {
        // Each member takes another way through the reader. 70000000, for instance, is above
        // 67108863, the largest number a signed field of 27 bits holds, while 7 and -5 fit into
        // one.
        const QJsonObject object{
            {QStringLiteral("small"), 7},
            {QStringLiteral("negative"), -5},
            {QStringLiteral("beyond 27 bits"), 70000000},
            {QStringLiteral("fraction"), 0.5},
            {QStringLiteral("huge"), 1e300},
            {QStringLiteral("latin"), QStringLiteral("plain text")},
            {QStringLiteral("unicode"), QStringLiteral("Grüße – ✓ 😀")},
            {QStringLiteral("schlüssel ✓"), true},
            {QStringLiteral("off"), false},
            {QStringLiteral("nothing"), QJsonValue()},
            {QStringLiteral("empty"), QString()},
            {QStringLiteral("list"), QJsonArray{1, QStringLiteral("x"), QJsonArray(), QJsonObject(),
                                                QJsonObject{{QStringLiteral("deep"), QJsonArray{QJsonArray{QJsonArray{1.25}}}}}}},
            {QStringLiteral("object"), QJsonObject{{QStringLiteral("a"), QJsonObject{{QStringLiteral("b"), QStringLiteral("c")}}}}},
        };
        const QJsonArray array{QStringLiteral("slice-1"), QStringLiteral("slice-2"), object, 3};

        const QString file = path(QStringLiteral("qt-binary.dat"));
        const QByteArray objectBytes = QJsonDocument(object).toBinaryData();
        writeRaw(file, objectBytes);
        const QJsonObject readObject = SecureIO::readFromDisk(file, false);
        QCOMPARE(readObject, object);
        // Comparing the bytes is stricter than comparing the objects: it also covers how numbers
        // and texts were stored.
        QCOMPARE(QJsonDocument(readObject).toBinaryData(), objectBytes);

        const QByteArray arrayBytes = QJsonDocument(array).toBinaryData();
        writeRaw(file, arrayBytes);
        const QJsonArray readArray = SecureIO::readFromDisk(file);
        QCOMPARE(readArray, array);
        QCOMPARE(QJsonDocument(readArray).toBinaryData(), arrayBytes);

        // Deep, but within what a JSON text may nest.
        writeRaw(file, nestedArrays(500));
        QJsonArray level = SecureIO::readFromDisk(file);
        // Counts the outermost array as 1 and adds one for each step inwards until the empty one.
        // 500 arrays take 499 steps; a refused file would give an empty array at once and a depth
        // of 1.
        int depth = 1;
        while (!level.isEmpty()) {
            level = level.at(0).toArray();
            ++depth;
        }
        QCOMPARE(depth, 500);
    }

    void arrayThroughByteOperation()
    {
        const QString file = path(QStringLiteral("offline.dat"));
        const QJsonArray list{QJsonObject{{QStringLiteral("id"), QStringLiteral("k1")}}, 3};
        // An array is saved by handing over its finished text, which gets the hex layer but no
        // encryption.
        QVERIFY(SecureIO::saveToDisk(file, QJsonDocument(list).toJson(QJsonDocument::Compact)));
        QCOMPARE(SecureIO::readFromDisk(file), list);
        QCOMPARE(SecureIO::readFromDisk(file, false), QJsonObject());
    }

    // A failed save reports false and leaves the previous file whole.
    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        // Empty bytes are refused before the old content is touched; for a state file they could
        // only mean lost data.
        QTest::newRow("empty bytes") << 0 << QStringLiteral("Writing to file failed");
        QTest::newRow("missing folder") << 1 << QStringLiteral("Failed to open file");
        QTest::newRow("encrypted, no key files") << 2 << QStringLiteral("CS/ED empty pk");
        QTest::newRow("encrypted, key text unusable") << 3 << QStringLiteral("Cipher Could not load public key");
        QTest::newRow("encrypted, key too small for a slice") << 4 << QStringLiteral("Error on encrypt rsa key");
    }

    void failedSaveKeepsOldFile()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        QString file = path(QStringLiteral("keep.dat"));
        const QJsonObject old{{QStringLiteral("old"), true}};
        // The old file is saved with the main pair, so it can be read again below only once that
        // pair is active.
        QVERIFY(SecureIO::saveToDisk(file, old, true));
        const QByteArray before = readRaw(file);

        const QString garbage = m_dir.filePath(QStringLiteral("garbage.pem"));
        writeRaw(garbage, "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
        // Starts as true, so a fault number without a case of its own fails the check after the
        // switch.
        bool ok = true;
        LogCapture log;
        switch (fault) {
        case 0: ok = SecureIO::saveToDisk(file, QByteArray()); break;
        // This case writes to another path, because the folder must be missing; keep.dat simply
        // has to stay as it was.
        case 1: ok = SecureIO::saveToDisk(path(QStringLiteral("no/such/folder.dat")), QJsonObject{{QStringLiteral("a"), 1}}, false); break;
        case 2: useKeyPair({}); ok = SecureIO::saveToDisk(file, QJsonObject{{QStringLiteral("new"), 1}}, true); break;
        case 3: useKeyPair({garbage, m_pair.privateKey}); ok = SecureIO::saveToDisk(file, QJsonObject{{QStringLiteral("new"), 1}}, true); break;
        // The size matters: 400 bytes give 536 base64 characters and so a full slice of 200, more
        // than the 117 bytes this key can take. The short object of the other cases would make
        // only 12 characters and would fit.
        case 4: useKeyPair(m_smallPair); ok = SecureIO::saveToDisk(file, objectOfSize(400), true); break;
        }
        QVERIFY(!ok);
        QVERIFY2(log.lines().filter(message).size() > 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(readRaw(file), before);
        // The pair has to be set back before the read, or the old file would look lost although
        // its bytes are unchanged.
        useKeyPair(m_pair);
        QCOMPARE(SecureIO::readFromDisk(file, true), old);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("keep.dat")),
                 QStringList{QStringLiteral("keep.dat")}); // no temporary file left beside it
    }

    void filesArePrivate()
    {
        QCOMPARE(modeOf(Paths::data()), mode_t(0700));
        const QString fresh = Paths::data(QStringLiteral("autologin.dat"));
        // Removed first, so that the mode checked below is the one given to a newly created file.
        QFile::remove(fresh);
        QVERIFY(SecureIO::saveToDisk(fresh, QJsonObject{{QStringLiteral("token"), QStringLiteral("t")}}, true));
        QCOMPARE(modeOf(fresh), mode_t(0600));

        // A file that was readable by others before is private once it is saved again.
        const QString shared = path(QStringLiteral("shared.dat"));
        writeRaw(shared, "7b7d");
        QVERIFY(QFile::setPermissions(shared, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
        QVERIFY(SecureIO::saveToDisk(shared, QJsonObject{{QStringLiteral("a"), 1}}, false));
        // The mode is not carried over from the file being replaced, which could be read by group
        // and others.
        QCOMPARE(modeOf(shared), mode_t(0600));
    }

    void encryptedRoundTrip_data()
    {
        QTest::addColumn<int>("textSize");
        QTest::addColumn<int>("slices");
        // Base64 turns 3 bytes into 4 characters, so 150 bytes fill one slice of 200 exactly. 151
        // bytes become 204 characters and start a second slice, and 3000 bytes become 4000, which
        // is 20 slices.
        QTest::newRow("150 bytes: one slice") << 150 << 1;
        QTest::newRow("151 bytes: two slices") << 151 << 2;
        QTest::newRow("small") << 9 << 1;
        QTest::newRow("300 bytes: exactly two slices") << 300 << 2;
        QTest::newRow("3000 bytes") << 3000 << 20;
    }

    void encryptedRoundTrip()
    {
        QFETCH(int, textSize);
        QFETCH(int, slices);
        const QString file = path(QStringLiteral("session.dat"));
        const QJsonObject object = objectOfSize(textSize);
        // Checks the helper first: with another text size the expected slice count would mean
        // nothing.
        QCOMPARE(compact(object).size(), textSize);
        QVERIFY(SecureIO::saveToDisk(file, object, true));

        const QByteArray raw = readRaw(file);
        QVERIFY(!raw.contains('\n'));
        QCOMPARE(raw, raw.toLower());
        const QJsonArray chunks = slicesOf(file);
        QCOMPARE(chunks.size(), slices);
        for (const QJsonValue &chunk : chunks) {
            QVERIFY(chunk.isString());
            // Base64 takes 171 groups for 512 bytes, and 171 times 4 characters is 684, whatever
            // the length of the slice's text.
            QCOMPARE(chunk.toString().size(), 684); // 512 bytes of a 4096-bit modulus
        }
        QCOMPARE(SecureIO::readFromDisk(file, true), object);
        // Read as a plain file the content is valid JSON, but an array, so the object read gives
        // nothing.
        QCOMPARE(SecureIO::readFromDisk(file, false), QJsonObject());
    }

    void splitterEdges()
    {
        const QByteArray publicKey = readRaw(m_pair.publicKey);
        const QByteArray privateKey = readRaw(m_pair.privateKey);
        QCOMPARE(Splitter::splitAndEncryptDataPublic(QByteArray(150, 'a'), publicKey).size(), 1);
        QCOMPARE(Splitter::splitAndEncryptDataPublic(QByteArray(151, 'a'), publicKey).size(), 2);
        // No data gives no slice at all, not one slice with an empty text.
        QCOMPARE(Splitter::splitAndEncryptDataPublic(QByteArray(), publicKey).size(), 0);
        QCOMPARE(Splitter::splitAndDecryptDataPrivate(QJsonArray{1, true}, privateKey), QJsonObject());

        // The twins with exchanged key roles.
        const QJsonObject object = objectOfSize(500);
        const QJsonArray signedChunks = Splitter::splitAndEncryptDataPrivate(compact(object), privateKey);
        // 500 bytes become 668 base64 characters: three full slices and one of 68.
        QCOMPARE(signedChunks.size(), 4);
        QCOMPARE(Splitter::splitAndDecryptDataPublic(signedChunks, publicKey), object);

        LogCapture log;
        QCOMPARE(CustomSecurity::instance()->encryptData(QByteArray()), QJsonArray());
        QCOMPARE(CustomSecurity::instance()->decryptData(QJsonArray()), QJsonObject());
        // The two calls with empty input log one line between them, and the exact list would show
        // a second.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("CS/ED empty data")});
    }

    // Slices decrypt side by side; the text still comes back in slice order, and one slice that
    // does not decrypt empties the whole result wherever it stands.
    void manySlices_data()
    {
        QTest::addColumn<int>("damaged");
        QTest::newRow("none") << -1;
        QTest::newRow("first") << 0;
        // The object has 3480 + 8 = 3488 bytes, which make 4652 base64 characters and so 24
        // slices. Index 12 lies in the middle and 23 is the last.
        QTest::newRow("middle") << 12;
        QTest::newRow("last") << 23;
    }

    void manySlices()
    {
        QFETCH(int, damaged);
        const QByteArray publicKey = readRaw(m_pair.publicKey);
        const QByteArray privateKey = readRaw(m_pair.privateKey);
        // Every slice differs, so slices put back out of order would not give the object again.
        QString text;
        // Running numbers make each stretch of the text different. Digits and spaces need no
        // escaping in JSON, so the length of the text is also its size in bytes.
        for (int i = 0; text.size() < 3480; ++i)
            text += QString::number(i) + QLatin1Char(' ');
        const QJsonObject object{{QStringLiteral("k"), text.left(3480)}};
        QJsonArray chunks = Splitter::splitAndEncryptDataPublic(compact(object), publicKey);
        QCOMPARE(chunks.size(), 24);
        if (damaged < 0) {
            QCOMPARE(Splitter::splitAndDecryptDataPrivate(chunks, privateKey), object);
            return;
        }
        QByteArray cut = QByteArray::fromBase64(chunks.at(damaged).toString().toLatin1());
        // With 511 bytes the slice no longer matches the 512-byte modulus, so decrypting it fails.
        cut.chop(1);
        chunks[damaged] = QString::fromLatin1(cut.toBase64());
        LogCapture log;
        QCOMPARE(Splitter::splitAndDecryptDataPrivate(chunks, privateKey), QJsonObject());
        // The log names the position of the bad slice, counted from 0, although the slices are
        // worked on side by side.
        QVERIFY2(log.lines().contains(QStringLiteral("Splitter: slice %1 did not decrypt").arg(damaged)),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    void traditionalPrivateKeyForm()
    {
        const QString traditional = m_keys.filePath(QStringLiteral("main-traditional.pem"));
        // Converts the same key to the older form. The command writes to a file and may print
        // nothing, hence the test for null.
        QVERIFY(!openssl({QStringLiteral("pkey"), QStringLiteral("-in"), m_pair.privateKey, QStringLiteral("-traditional"),
                          QStringLiteral("-out"), traditional})
                     .isNull());
        // The PKCS#1 form of the key made above (the PEM label, not a key).
        QVERIFY(readRaw(traditional).startsWith("-----BEGIN RSA " "PRIVATE KEY-----"));
        const QString file = path(QStringLiteral("traditional.dat"));
        const QJsonObject object{{QStringLiteral("a"), QStringLiteral("b")}};
        QVERIFY(SecureIO::saveToDisk(file, object, true));
        // Only the private half is exchanged: the file was encrypted before the switch, so the two
        // forms must stand for the same key.
        useKeyPair({m_pair.publicKey, traditional});
        QCOMPARE(SecureIO::readFromDisk(file, true), object);
    }

    // Files of another key pair, or with one damaged slice, read as an empty object.
    void foreignOrDamagedSlices()
    {
        const QString file = path(QStringLiteral("foreign.dat"));
        const QJsonObject object = objectOfSize(900);
        useKeyPair(m_otherPair);
        QVERIFY(SecureIO::saveToDisk(file, object, true));
        QCOMPARE(SecureIO::readFromDisk(file, true), object);
        useKeyPair(m_pair);
        QCOMPARE(SecureIO::readFromDisk(file, true), QJsonObject());

        QVERIFY(SecureIO::saveToDisk(file, object, true));
        QJsonArray chunks = slicesOf(file);
        QCOMPARE(chunks.size(), 6);
        // 900 bytes give 1200 base64 characters and so 6 slices; 0, 3 and 5 are the first, one
        // inside and the last.
        for (int damaged : {0, 3, 5}) {
            QJsonArray copy = chunks;
            QByteArray bytes = QByteArray::fromBase64(copy.at(damaged).toString().toLatin1());
            // Flips one bit and keeps the length, so the failure comes from the content of the
            // slice and not from its size, unlike in manySlices().
            bytes[100] = char(bytes[100] ^ 0x01);
            copy[damaged] = QString::fromLatin1(bytes.toBase64());
            // The slices are already encrypted, so the byte variant is used: it adds only the hex
            // layer and gives the same file form as an encrypted save.
            QVERIFY(SecureIO::saveToDisk(file, QJsonDocument(copy).toJson(QJsonDocument::Compact)));
            QCOMPARE(SecureIO::readFromDisk(file, true), QJsonObject());
        }
        // Without a private key nothing decrypts.
        QVERIFY(SecureIO::saveToDisk(file, object, true));
        // The save needs only the public key; the private path is emptied afterwards so that just
        // the read is affected.
        useKeyPair({m_pair.publicKey, QString()});
        QCOMPARE(SecureIO::readFromDisk(file, true), QJsonObject());
    }

    // Each slice of a file we wrote decrypts with openssl; the joined slices are the base64 text
    // of the compact JSON.
    void opensslDecryptsOurFile()
    {
        const QString file = path(QStringLiteral("interop-out.dat"));
        const QJsonObject object{{QStringLiteral("access_token"), QString(700, QLatin1Char('t'))},
                                 {QStringLiteral("name"), QStringLiteral("Jürgen")}};
        QVERIFY(SecureIO::saveToDisk(file, object, true));
        const QJsonArray chunks = slicesOf(file);
        // More than one slice is needed, or the check of full slices below would never apply.
        QVERIFY(chunks.size() > 1);
        QByteArray base64;
        for (int i = 0; i < chunks.size(); ++i) {
            const QString slice = m_dir.filePath(QStringLiteral("slice%1.bin").arg(i));
            writeRaw(slice, QByteArray::fromBase64(chunks.at(i).toString().toLatin1()));
            const QByteArray plain = openssl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                                              m_pair.privateKey, QStringLiteral("-pkeyopt"),
                                              QStringLiteral("rsa_padding_mode:pkcs1"), QStringLiteral("-in"), slice});
            QVERIFY(!plain.isNull());
            // All slices but the last must hold exactly 200 characters; the last is compared with
            // itself, so its length is left open.
            QCOMPARE(plain.size(), i + 1 < chunks.size() ? 200 : plain.size());
            base64 += plain;
        }
        // Decoded only after joining, because the base64 text was cut after encoding, and the
        // slices together are the text.
        QCOMPARE(QByteArray::fromBase64(base64), compact(object));
    }

    // Slices that openssl encrypted read back through the store.
    void opensslEncryptsWeRead()
    {
        const QJsonObject object{{QStringLiteral("refresh_token"), QString(450, QLatin1Char('r'))}, {QStringLiteral("n"), 7}};
        const QByteArray base64 = compact(object).toBase64();
        QJsonArray chunks;
        // The compact text has 476 bytes and its base64 636 characters, so the pieces have 200,
        // 200, 200 and 36; mid() returns the shorter rest by itself.
        for (int offset = 0; offset < base64.size(); offset += 200) {
            const QString slice = m_dir.filePath(QStringLiteral("plain-slice.txt"));
            writeRaw(slice, base64.mid(offset, 200));
            const QByteArray encrypted = openssl({QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"),
                                                  QStringLiteral("-inkey"), m_pair.publicKey, QStringLiteral("-pkeyopt"),
                                                  QStringLiteral("rsa_padding_mode:pkcs1"), QStringLiteral("-in"), slice});
            QCOMPARE(encrypted.size(), 512);
            chunks.append(QString::fromLatin1(encrypted.toBase64()));
        }
        QCOMPARE(chunks.size(), 4);
        const QString file = path(QStringLiteral("interop-in.dat"));
        // Builds the file without SecureIO, so the read cannot succeed merely because both
        // directions share the same mistake.
        writeRaw(file, QJsonDocument(chunks).toJson(QJsonDocument::Compact).toHex());
        QCOMPARE(SecureIO::readFromDisk(file, true), object);
        // The same slices as Qt binary JSON, the older form of the file.
        writeRaw(file, QJsonDocument(chunks).toBinaryData());
        QCOMPARE(SecureIO::readFromDisk(file, true), object);
    }

    // The GUI thread keeps delivering events while the RSA work runs on the pool, and a save
    // started from one of those events is the one that stays on disk.
    void eventsRunDuringEncryptedSave()
    {
        const QString file = path(QStringLiteral("nested.dat"));
        // 60000 bytes become 80000 base64 characters and 400 slices, enough RSA work for the 1 ms
        // timer to fire in between.
        const QJsonObject outer = objectOfSize(60000);
        const QJsonObject inner{{QStringLiteral("inner"), true}};
        int ticks = 0;
        bool insideSave = false;
        bool nestedResult = false;
        bool nestedRan = false;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, this, [&] {
            // Counts only while the flag is set, so a tick before or after the save cannot pass
            // for one during it.
            if (insideSave)
                ++ticks;
        });
        ticker.start();
        QTimer::singleShot(0, this, [&] {
            // The single shot can fire only when events are processed. Finding the flag set shows
            // that this happened inside the outer save.
            QVERIFY(insideSave);
            nestedRan = true;
            nestedResult = SecureIO::saveToDisk(file, inner, true);
        });
        insideSave = true;
        const bool outerResult = SecureIO::saveToDisk(file, outer, true);
        insideSave = false;
        // Checked on its own, because a callback that never ran would leave its checks unreached.
        QVERIFY(nestedRan);
        QVERIFY(nestedResult);
        // The outer save reports success although its content is not what stays on disk: the save
        // that started later wins, even though the outer call returns last.
        QVERIFY(outerResult);
        QVERIFY2(ticks > 0, "the timer did not fire during the save");
        QCOMPARE(SecureIO::readFromDisk(file, true), inner);

        // A read lets events run as well.
        QVERIFY(SecureIO::saveToDisk(file, outer, true));
        // The counter starts again, so the ticks of the save cannot stand in for those of the
        // read.
        ticks = 0;
        insideSave = true;
        QCOMPARE(SecureIO::readFromDisk(file, true), outer);
        insideSave = false;
        QVERIFY(ticks > 0);
    }

    // A nested plain save of the same path also wins over the encrypted save around it.
    void nestedPlainSaveWins()
    {
        const QString file = path(QStringLiteral("nested-plain.dat"));
        const QJsonObject inner{{QStringLiteral("plain"), 1}};
        // Runs from an event during the encrypted save below and needs no RSA work, so its file is
        // written while the outer save is still busy.
        QTimer::singleShot(0, this, [&] { QVERIFY(SecureIO::saveToDisk(file, inner, false)); });
        QVERIFY(SecureIO::saveToDisk(file, objectOfSize(60000), true));
        QCOMPARE(SecureIO::readFromDisk(file, false), inner);
        // Later saves are not affected by the earlier overlap.
        QVERIFY(SecureIO::saveToDisk(file, QJsonObject{{QStringLiteral("later"), 1}}, true));
        // The record of the overlap must end with it; if it remained, this newer save would be
        // dropped in favour of the old one.
        QCOMPARE(SecureIO::readFromDisk(file, true), (QJsonObject{{QStringLiteral("later"), 1}}));
    }

    // A writer killed at random moments never leaves a file that is neither the previous nor the
    // next content.
    void killedWriterLeavesWholeFile()
    {
        const QString file = path(QStringLiteral("killed.dat"));
        QFile::remove(file);
        const quint32 seed = QRandomGenerator::global()->generate();
        // Logged so that the number of saves and the delays can be repeated; the exact moment of
        // each kill still depends on the machine.
        qInfo() << "seed" << seed;
        QRandomGenerator random(seed);
        int saves = 0;
        int lastAcknowledged = 0;
        for (int round = 0; round < 60; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(SECUREIO_WRITER), {file});
            QVERIFY(writer.waitForStarted());
            // The writer prints "ready" after it has read the file, so its start and its first
            // read lie before the kill.
            while (!writer.canReadLine())
                QVERIFY(writer.waitForReadyRead(10000));
            QCOMPARE(writer.readLine(), QByteArray("ready\n"));
            // Kill after a few confirmed saves, at a random point of a later one, so the count
            // does not depend on how fast the machine is.
            const auto take = [&](const QByteArray &line) {
                // Splitting the remaining output leaves an empty piece at the end, which must not
                // count as a save.
                if (!line.trimmed().isEmpty()) {
                    lastAcknowledged = line.trimmed().toInt();
                    ++saves;
                }
            };
            // The upper bound is excluded, so each round asks for 4 to 8 further saves.
            const int wanted = saves + int(random.bounded(4, 9));
            while (saves < wanted) {
                while (saves < wanted && writer.canReadLine())
                    take(writer.readLine());
                if (saves < wanted)
                    QVERIFY(writer.waitForReadyRead(30000));
            }
            // Lets the writer run on for 1 to 4 ms, so the kill lands somewhere in a later save.
            QTest::qSleep(int(random.bounded(1, 5)));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(10000));
            // Saves confirmed between the last line read and the kill are still in the pipe.
            // Without them the last number would be too low and the check below would fail on a
            // good file.
            const QList<QByteArray> acknowledged = writer.readAllStandardOutput().split('\n');
            for (const QByteArray &line : acknowledged)
                take(line);
            if (lastAcknowledged == 0 && !QFileInfo::exists(file))
                continue;
            const QJsonObject object = SecureIO::readFromDisk(file, false);
            const int n = object.value(QStringLiteral("n")).toInt();
            // One more than the last printed number is right too: the kill may come after the file
            // was replaced but before the number was printed.
            QVERIFY2(n == lastAcknowledged || n == lastAcknowledged + 1,
                     qPrintable(QStringLiteral("round %1: file holds %2 after %3").arg(round).arg(n).arg(lastAcknowledged)));
            // Builds the filling by the writer's own formula. For n = 30 it is 40002 times the
            // letter e, so a mix of two saves would show in the length or the letter.
            QCOMPARE(object.value(QStringLiteral("pad")).toString(), QString(40000 + n % 7, QLatin1Char('a' + n % 26)));
            // The next writer goes on from the number in the file, so a save that was never
            // printed has to count as the last one.
            lastAcknowledged = n;
        }
        qInfo() << saves << "saves";
        // 60 rounds of at least 4 saves make 240 or more, so falling below 200 means that rounds
        // were skipped.
        QVERIFY(saves >= 200);

        // Kills inside a write leave the save's temporary files; they are all of the removable form.
        const QDir folder = QFileInfo(file).dir();
        // The pattern asks for a dot and more after the name, so the state file itself is not in
        // the list.
        const QStringList left = folder.entryList({QStringLiteral("killed.dat.*")}, QDir::Files | QDir::Hidden);
        qInfo() << left.size() << "leftovers";
        QCOMPARE(SecureIO::removeLeftovers(file), left.size());
        QVERIFY(folder.entryList({QStringLiteral("killed.dat.*")}, QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(SecureIO::readFromDisk(file, false).value(QStringLiteral("n")).toInt(), lastAcknowledged);
    }

    void leftoversOfInterruptedSaves()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath(QStringLiteral("autologin.dat"));
        writeRaw(state, "7b7d");
        // The removable form is the state file's full name, a dot and exactly six letters or
        // digits.
        const QStringList removed{QStringLiteral("autologin.dat.Ab3xYz"), QStringLiteral("autologin.dat.ZZZZZZ"),
                                  QStringLiteral("autologin.dat.a1b2c3")};
        // Near misses, each wrong in one respect: five or seven characters, a dash, another letter
        // where the dot belongs, a further ending, or a different name in front.
        const QStringList kept{QStringLiteral("autologin.dat"), QStringLiteral("autologin.dat.Ab3xY"),
                               QStringLiteral("autologin.dat.Ab3xYz1"), QStringLiteral("autologin.dat.Ab-xYz"),
                               QStringLiteral("autologinXdat.Ab3xYz"), QStringLiteral("autologin.dat.Ab3xYz.bak"),
                               QStringLiteral("other.dat.Ab3xYz"), QStringLiteral("xautologin.dat.Ab3xYz")};
        for (const QString &name : removed + kept)
            writeRaw(dir.filePath(name), "x");
        // Folders and what links point to are never touched.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("autologin.dat.FOLDER")));
        QTemporaryDir outside;
        writeRaw(outside.filePath(QStringLiteral("target")), "x");
        // The link's name fits as well. The link itself is removed, while its target outside the
        // folder has to stay.
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("target")), dir.filePath(QStringLiteral("autologin.dat.LINKED"))));

        // The one on top is the link.
        QCOMPARE(SecureIO::removeLeftovers(state), removed.size() + 1);
        for (const QString &name : removed)
            QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("autologin.dat.FOLDER"))).isDir());
        // Asks for the link itself, since exists() follows links and would report on the target.
        QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("autologin.dat.LINKED"))).isSymLink());
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("target"))));
        // Without a state file name there is nothing to match, so nothing may be removed.
        QCOMPARE(SecureIO::removeLeftovers(QString()), 0);
    }
};

QTEST_GUILESS_MAIN(TstSecureIO)
#include "tst_secureio.moc"
