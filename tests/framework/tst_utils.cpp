// The framework's text, URL and JSON helpers, the gzip encoder and the image probe.
#include "mobilecomponents.h"
#include "utils.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QNetworkRequest>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using Tamo::Utils;

namespace {

// The child mode of this test binary: prints fixHtmlEntities of its argument.
const char *const EntitiesSwitch = "--fix-entities";

// A Qt message handler is a plain function and cannot carry state of its own, so the caught
// warnings end up in this list. A test that installs collect clears it first, or it would count
// warnings left by an earlier row.
QStringList s_warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Messages of other types are dropped while this handler is installed, so debug output from
    // the code under test is lost during that span.
    if (type == QtWarningMsg)
        s_warnings << message;
}

} // namespace

// Qt Test runs the private slots in their declared order and calls a slot once for each row that
// the slot of the same name with _data has added. Rename both together, or QFETCH finds no
// columns.
class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void htmlHelpers_data();
    void htmlHelpers();
    void fixHtmlEntitiesAlikeInEveryProcess();
    void urlQueries_data();
    void urlQueries();
    void transliteration_data();
    void transliteration();
    void convertObject();
    void formatting_data();
    void formatting();
    void containerId_data();
    void containerId();
    void jsonValueToString_data();
    void jsonValueToString();
    void valueTestsFromQml();
    void stacking();
    void networkHelpers();
    void gzipThatGzipUnpacks_data();
    void gzipThatGzipUnpacks();
    void imageProbe_data();
    void imageProbe();
};

// The first column names the method to call, so one table serves four helpers. A row for another
// helper works without further code as long as that method is invokable, takes one QString and
// returns one.
void TestUtils::htmlHelpers_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Only the lone ampersand after A changes. The named and numeric references are recognised and
    // must not be escaped a second time.
    QTest::newRow("ampersand: lone, named, numeric") << "fixAmpersand" << "A & B &amp; C &#38; D &lt;x&gt; &quot;"
                                                     << "A &amp; B &amp; C &#38; D &lt;x&gt; &quot;";
    // &nbsp; and &auml; are not among the names the helper accepts, so their ampersands are
    // escaped like loose ones. The same happens to "&amp" without its semicolon and to an
    // ampersand that ends the text.
    QTest::newRow("ampersand: unknown name, no semicolon, at end") << "fixAmpersand" << "&nbsp; &amp &auml; x&"
                                                                   << "&amp;nbsp; &amp;amp &amp;auml; x&amp;";
    QTest::newRow("ampersand: empty") << "fixAmpersand" << "" << "";
    QTest::newRow("tags: nested and attributes") << "stripTags" << "<p class=\"a\">Hallo <b>W<i>e</i>lt</b></p>"
                                                 << "Hallo Welt";
    // The "<" before the 4 opens a match that runs to the first ">", so "< 4 und <br/>" goes as
    // one piece. What stays is "3 " and "5 > 2", in which the ">" has no opening bracket.
    QTest::newRow("tags: a lone angle bracket stays") << "stripTags" << "3 < 4 und <br/>5 > 2" << "3 5 > 2";
    QTest::newRow("decode: named and numeric") << "decodeHtmlEntities" << "Gr&uuml;&szlig;e &amp; &#8364; &lt;b&gt;"
                                               << "Grüße & € <b>";
    // Decoding goes further than entities: the input is read as markup, and the tags vanish from
    // the result.
    QTest::newRow("decode: markup gives its text") << "decodeHtmlEntities" << "<b>fett</b>" << "fett";
    QTest::newRow("entities: every pair") << "fixHtmlEntities"
                                          << "&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;&euro;&amp;&ndash;&mdash;&quot;&times;"
                                          << "ÄÖÜäöüß€&–—\"×";
    // The text that a replacement yields must not be scanned again. "&amp;auml;" becomes "&auml;"
    // and stops there; a second pass would turn it into "ä".
    QTest::newRow("entities: an escaped entity is decoded once") << "fixHtmlEntities" << "&amp;auml; &amp;amp; &amp;quot;"
                                                                  << "&auml; &amp; &quot;";
    // Three ways to miss the table: wrong case, a name it does not hold, and a missing semicolon.
    // In each case the input comes back unchanged.
    QTest::newRow("entities: case-sensitive, others stay") << "fixHtmlEntities" << "&AUML; &nbsp; &Auml" << "&AUML; &nbsp; &Auml";
    QTest::newRow("entities: empty") << "fixHtmlEntities" << "" << "";
}

void TestUtils::htmlHelpers()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    Utils utils;
    QString result;
    // The call by name goes through the meta-object, as a call from QML does, and so also checks
    // that the helper is invokable. invokeMethod returns false if no method has this name and
    // signature.
    QVERIFY(QMetaObject::invokeMethod(&utils, function.toLatin1().constData(), Q_RETURN_ARG(QString, result),
                                      Q_ARG(QString, input)));
    QCOMPARE(result, expected);
}

// Replacing entities one after another in the order of a hash could decode "&amp;" before "&auml;"
// in one process and after it in the next. One process cannot show that, so the test starts its
// own binary several times and compares the outputs.
void TestUtils::fixHtmlEntitiesAlikeInEveryProcess()
{
    // Each process has its own hash seed; the result must not depend on it.
    const QString input = QStringLiteral("&amp;auml;&amp;quot;&amp;amp;&amp;times;&amp;&ndash;");
    // A set keeps only distinct outputs, so a size of 1 after the loop means that the six runs
    // agree.
    QSet<QString> results;
    for (int run = 0; run < 6; ++run) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited QT_HASH_SEED would give the children the same fixed seed, and the runs
        // could no longer differ.
        environment.remove(QStringLiteral("QT_HASH_SEED"));
        child.setProcessEnvironment(environment);
        // The switch makes main print the converted argument and leave before any test runs.
        // Without it the child would run the whole suite and reach this test again.
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(EntitiesSwitch), input});
        // waitForFinished also returns false if the child could not be started, so there is no
        // separate check for that.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        results << QString::fromUtf8(child.readAllStandardOutput());
    }
    QCOMPARE(results.size(), 1);
    QCOMPARE(*results.begin(), Utils::fixHtmlEntities(input));
    // Agreement alone would also pass if the runs shared one wrong answer, so the text is spelled
    // out. The four escaped entities lose one level each, then "&amp;" gives "&" and "&ndash;"
    // gives the dash.
    QCOMPARE(*results.begin(), QStringLiteral("&auml;&quot;&amp;&times;&–"));
}

// The array form is flat, with keys and values taking turns: "a=1&b=zwei" gives a, 1, b, zwei. It
// keeps the order of the query and its repeated keys, which the object form cannot do.
void TestUtils::urlQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariantList>("array");
    QTest::addColumn<QJsonObject>("object");
    QTest::newRow("two items") << "a=1&b=zwei" << QVariantList{"a", "1", "b", "zwei"}
                               << QJsonObject{{"a", "1"}, {"b", "zwei"}};
    // A JSON object holds one value per key, so k ends as "2". The key x has no text after its
    // equals sign and is kept with an empty string in both forms.
    QTest::newRow("repeated key: the array keeps both, the object the later")
        << "k=1&x=&k=2" << QVariantList{"k", "1", "x", "", "k", "2"} << QJsonObject{{"k", "2"}, {"x", ""}};
    // Percent sequences are decoded as UTF-8, so the two bytes %C3%B6 become one "ö", and %20
    // becomes a blank.
    QTest::newRow("encoded umlauts and blanks") << "name=J%C3%B6rg%20M&ort=K%C3%B6ln" << QVariantList{"name", "Jörg M", "ort", "Köln"}
                                                << QJsonObject{{"name", "Jörg M"}, {"ort", "Köln"}};
    QTest::newRow("empty") << "" << QVariantList{} << QJsonObject{};
}

void TestUtils::urlQueries()
{
    QFETCH(QString, query);
    QFETCH(QVariantList, array);
    QFETCH(QJsonObject, object);
    QCOMPARE(Utils::urlQueryToArray(query), array);
    QCOMPARE(Utils::urlQueryToObject(query), object);
}

void TestUtils::transliteration_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The sharp s turns into "sss", so "Stra", "sss" and "e" give "Strassse". The expected texts
    // further down rely on the same mapping.
    QTest::newRow("special: sharp s is three letters") << "replaceSpecialCharacters" << "Straße" << "Strassse";
    // "Ö" gives a lower-case "oe" while the plain "L" after it is left alone, hence "oeL".
    QTest::newRow("special: capital umlauts become lower pairs, other capitals stay")
        << "replaceSpecialCharacters" << "Übung Äpfel ÖL Haus" << "uebung aepfel oeL Haus";
    // Full stop, colon, exclamation mark and question mark disappear without a substitute. Blanks
    // stay, since replacing them is the job of replaceWhitespaces.
    QTest::newRow("special: punctuation dropped, hyphen as underscore")
        << "replaceSpecialCharacters" << "Kap.1: Los! Wer? a-b" << "Kap1 Los Wer a_b";
    QTest::newRow("special: empty") << "replaceSpecialCharacters" << "" << "";
    // The tilde is character 126 and the last one kept. 127, "é" and "€" lie above it and give one
    // question mark each.
    QTest::newRow("utf16: above 126") << "replaceUtf16Characters" << "a~\u007fé€" << "a~???";
    QTest::newRow("utf16: a surrogate pair is one character") << "replaceUtf16Characters" << "x\U0001F600y" << "x?y";
    // The ends are trimmed first, so no underscores appear there. Each inner blank then becomes
    // its own underscore, and the two blanks before d give two.
    QTest::newRow("whitespace: trimmed, tab inside stays") << "replaceWhitespaces" << "  a b\tc  d \n" << "a_b\tc__d";
    // The special characters must be handled first: "ö" and "ß" become letters and the colon goes.
    // Only then do "€" and the dash become question marks. The other way round the umlaut would be
    // a question mark too.
    QTest::newRow("convert: both steps") << "convertToUtf8" << "Größe: 5€ – ok" << "Groessse 5? ? ok";
    QTest::newRow("convert: empty") << "convertToUtf8" << "" << "";
}

void TestUtils::transliteration()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QString result;
    // These helpers are called directly as static functions, so each name in the table needs its
    // branch here. The final else stands for convertToUtf8.
    if (function == QLatin1String("replaceSpecialCharacters"))
        result = Utils::replaceSpecialCharacters(input);
    else if (function == QLatin1String("replaceUtf16Characters"))
        result = Utils::replaceUtf16Characters(input);
    else if (function == QLatin1String("replaceWhitespaces"))
        result = Utils::replaceWhitespaces(input);
    else
        result = Utils::convertToUtf8(input);
    QCOMPARE(result, expected);
}

// The overload for objects converts keys as well as string values. Numbers and booleans pass
// through, and it does not descend into arrays: the "ä" inside the list is unchanged.
void TestUtils::convertObject()
{
    const QJsonObject input{{"Größe", "groß"}, {"n", 3}, {"list", QJsonArray{"ä"}}, {"é", true}};
    const QJsonObject expected{{"Groessse", "grosss"}, {"n", 3}, {"list", QJsonArray{"ä"}}, {"?", true}};
    QCOMPARE(Utils::convertToUtf8(input), expected);
    // The second argument is the substitute for characters that have no mapping. The key "é"
    // therefore becomes "_" here, where the default gave "?".
    QCOMPARE(Utils::convertToUtf8(input, QStringLiteral("_")).value("_").toBool(), true);
    QCOMPARE(Utils::convertToUtf8(QJsonObject()), QJsonObject());
}

// The helpers are called here, while the table is built, because their argument types differ. The
// test slot only compares two finished strings.
void TestUtils::formatting_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    const QString fifty(50, QLatin1Char('x'));
    QTest::newRow("maxLength default 40") << Utils::maxLength(fifty) << QString(40, QLatin1Char('x'));
    // A text exactly as long as the limit is not cut.
    QTest::newRow("maxLength short text") << Utils::maxLength("abc", 3) << "abc";
    QTest::newRow("maxLength zero") << Utils::maxLength("abc", 0) << "";
    QTest::newRow("upperFirst") << Utils::upperFirst("ärger Hat") << "Ärger Hat";
    QTest::newRow("upperFirst empty") << Utils::upperFirst("") << "";
    // Milliseconds are rounded to whole seconds before the text is built. 499 gives 0 seconds and
    // with that an empty string, while 500 gives 1 second and "0:01".
    QTest::newRow("duration 499 ms") << Utils::formatDuration(499) << "";
    QTest::newRow("duration 500 ms") << Utils::formatDuration(500) << "0:01";
    // 61.5 seconds round up to 62, which is one minute and two seconds.
    QTest::newRow("duration 61.5 s") << Utils::formatDuration(61500) << "1:02";
    // Minutes are not carried over into hours, so 3600 seconds give "60:00".
    QTest::newRow("duration one hour") << Utils::formatDuration(3600000) << "60:00";
    QTest::newRow("duration 0") << Utils::formatDuration(0) << "";
}

void TestUtils::formatting()
{
    QFETCH(QString, result);
    QFETCH(QString, expected);
    QCOMPARE(result, expected);
}

// The id is the number after the last hyphen and before ".html". The result is 0 both without a
// number and after a failed conversion; only the warning tells the two apart.
void TestUtils::containerId_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("warns");
    QTest::newRow("word, hyphen, 12") << QUrl("file:///k/kapitel-12.html") << 12u << false;
    QTest::newRow("no hyphen") << QUrl("file:///k/kapitel.html") << 0u << false;
    // The 1 in the directory and the 2 in the file name are passed over, and the query after
    // ".html" does not disturb the match.
    QTest::newRow("last hyphen counts") << QUrl("http://h/a-1/b-2-345.html?x=1") << 345u << false;
    QTest::newRow("encoded path") << QUrl("http://h/a%20b-7.html") << 7u << false;
    // The digits match, but an id of 0 is treated like a failed conversion and therefore warns.
    QTest::newRow("zero warns") << QUrl("http://h/a-0.html") << 0u << true;
    // The number has eleven digits and exceeds 4294967295, the largest value of a 32-bit uint.
    QTest::newRow("too large warns") << QUrl("http://h/a-99999999999.html") << 0u << true;
}

void TestUtils::containerId()
{
    QFETCH(QUrl, url);
    QFETCH(uint, id);
    QFETCH(bool, warns);
    s_warnings.clear();
    // The handler is swapped for this one call and put back before the comparisons, which can
    // return from the slot on failure and would otherwise leave it installed.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const uint result = Utils::containerIdFromUrl(url);
    qInstallMessageHandler(previous);
    QCOMPARE(result, id);
    // Counting only the matching text keeps unrelated Qt warnings from failing the row.
    QCOMPARE(s_warnings.filter(QStringLiteral("Failed to convert match")).size(), warns ? 1 : 0);
}

void TestUtils::jsonValueToString_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected");
    // JSON numbers are stored as doubles, so the helper has to tell whole values from fractions
    // itself: 42 is written without decimals, 1.5 with six.
    QTest::newRow("integer") << QJsonValue(42) << "42";
    QTest::newRow("negative integer as double") << QJsonValue(-7.0) << "-7";
    QTest::newRow("fraction") << QJsonValue(1.5) << "1.500000";
    // 1e15 does not fit into 32 bits and must come out neither cut off nor in exponent form.
    QTest::newRow("large integer") << QJsonValue(1e15) << "1000000000000000";
    QTest::newRow("true") << QJsonValue(true) << "true";
    QTest::newRow("false") << QJsonValue(false) << "false";
    QTest::newRow("string") << QJsonValue("Text") << "Text";
    // Null and arrays have no text form here and give an empty string.
    QTest::newRow("null") << QJsonValue() << "";
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << "";
}

void TestUtils::jsonValueToString()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QCOMPARE(Utils::jsonValueToString(value), expected);
}

void TestUtils::valueTestsFromQml()
{
    // As QML hands its values over: script arrays and objects, colour names, numbers.
    Tamo::MobileComponents::registerTypes();
    // The types have to be registered before the component is compiled, or its import of
    // hollin.Mobile fails.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import hollin.Mobile 1.0
        QtObject {
            property var results: [
                Utils.isArray([1, 2]), Utils.isArray([]), Utils.isArray({}), Utils.isArray("abc"), Utils.isArray(3),
                Utils.isEmptyObject({}), Utils.isEmptyObject({a: 1}), Utils.isEmptyObject([]), Utils.isEmptyObject(""),
                Utils.isColor("red"), Utils.isColor("#12345678"), Utils.isColor("nocolour"), Utils.isColor(Qt.rgba(1, 0, 0, 1)),
                Utils.isColor(12)
            ]
            property var values: Utils.objectValues({b: 2, a: "eins", c: [3]})
            property real bounded: Utils.bound(0, 12, 10)
            property real boundedLow: Utils.bound(5, -1, 10)
            property string converted: Utils.convertToUtf8("Maß-Band")
        }
    )", QUrl(QStringLiteral("qrc:/values.qml")));
    // create hands the object to the caller. The scoped pointer is declared after engine and
    // component, so the object is destroyed before them.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    const QVariantList results = object->property("results").toList();
    // The order follows the results array in the script: five isArray calls, four isEmptyObject,
    // five isColor. A call added there needs its value at the same position here.
    const QVariantList expected{true, true, false, false, false, true, false, false, false, true, true, false, true, false};
    // The sizes are compared first because at() in the loop must not be given an index beyond the
    // end.
    QCOMPARE(results.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(results.at(i).toBool() == expected.at(i).toBool(), qPrintable(QStringLiteral("result %1").arg(i)));
    // The values come in the order of the sorted keys a, b, c and not in the order written in the
    // script, where b is first.
    QCOMPARE(object->property("values").toList(), (QVariantList{"eins", 2, QVariantList{3}}));
    // The arguments are minimum, value and maximum: 12 is cut to the upper limit 10, and below -1
    // is raised to the lower limit 5.
    QCOMPARE(object->property("bounded").toDouble(), 10.0);
    QCOMPARE(object->property("boundedLow").toDouble(), 5.0);
    QCOMPARE(object->property("converted").toString(), QStringLiteral("Masss_Band"));
}

// In both helpers the first argument is the item to move and the second the sibling it is placed
// next to.
void TestUtils::stacking()
{
    // root is declared first and so destroyed last. a, b and c are its QObject children too, and
    // it would try to delete them from the stack if it went before them.
    QQuickItem root;
    QQuickItem a(&root), b(&root), c(&root);
    QQuickItem loose;
    // loose has no parent yet. The helper first puts it under the parent of a, since stacking
    // works only among siblings.
    Utils::stackAfter(&loose, &a);
    QCOMPARE(loose.parentItem(), &root);
    QCOMPARE(root.childItems(), (QList<QQuickItem *>{&a, &loose, &b, &c}));
    Utils::stackBefore(&c, &a);
    QCOMPARE(root.childItems(), (QList<QQuickItem *>{&c, &a, &loose, &b}));

    s_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    // orphan has no parent, so there is no list of siblings to sort into. Both helpers warn and
    // leave other as it was.
    QQuickItem orphan, other;
    Utils::stackAfter(&other, &orphan);
    Utils::stackBefore(&other, &orphan);
    // A null item is ignored silently: the comparison of the whole list below leaves no room for a
    // third warning.
    Utils::stackAfter(nullptr, &a);
    qInstallMessageHandler(previous);
    QCOMPARE(s_warnings, (QStringList{"Cannot stack after because item has no parent",
                                      "Cannot stack before because item has no parent"}));
    QCOMPARE(other.parentItem(), nullptr);
}

void TestUtils::networkHelpers()
{
    QNetworkRequest request;
    // 1 selects JSON; 0 and the unknown value 7 both end with the form type. The calls share one
    // request, so the last one also shows that an existing header is replaced.
    Utils::setNetworkRequestContentType(request, 0);
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/x-www-form-urlencoded"));
    Utils::setNetworkRequestContentType(request, 7);
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/x-www-form-urlencoded"));
    Utils::setNetworkRequestContentType(request, 1);
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    // Two attributes are needed: one keeps the answer from being read from the cache, the other
    // keeps it from being stored there.
    Utils::disableCacheForNetworkRequest(request);
    QCOMPARE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::AlwaysNetwork));
    QCOMPARE(request.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool(), false);
}

void TestUtils::gzipThatGzipUnpacks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("text") << QByteArray("Grüße aus dem Klassenzimmer\n").repeated(20);
    QTest::newRow("empty") << QByteArray();
    // The bytes come from a fixed formula, so each run packs the same data. For i = 1, 7919 >> 3
    // is 989, whose low byte is 221. The product must be unsigned, as 299999 * 7919 exceeds the
    // range of a signed int.
    QByteArray binary;
    for (int i = 0; i < 300000; ++i)
        binary.append(char((quint32(i) * 7919u) >> 3));
    QTest::newRow("binary, larger than a deflate block") << binary;
}

void TestUtils::gzipThatGzipUnpacks()
{
    QFETCH(QByteArray, data);
    const QByteArray member = Utils::gzipCompress(data);
    // The length 10 is given because the header contains zero bytes, at the first of which a plain
    // C string would end. The time field is zero, so the output does not depend on when it was
    // made.
    QCOMPARE(member.left(10), QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x0b", 10));

    // gzip checks the CRC-32 and the length in the trailer itself.
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    QVERIFY(gzip.waitForStarted(10000));
    gzip.write(member);
    // gzip reads until its input ends. With the channel left open it would wait for more, and
    // waitForFinished would run into its timeout.
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished(30000));
    // A damaged trailer shows up as a message here and as a non-zero exit code below, before the
    // unpacked data is compared.
    QCOMPARE(QString::fromLocal8Bit(gzip.readAllStandardError()), QString());
    QCOMPARE(gzip.exitCode(), 0);
    QCOMPARE(gzip.readAllStandardOutput(), data);

    // The trailer against python's zlib, independently of our CRC.
    QProcess python;
    // The script reads the raw data, not the packed member, and prints its CRC-32 and its length
    // modulo 2^32 as two decimal numbers.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys,zlib; d=sys.stdin.buffer.read(); "
                                                            "print(zlib.crc32(d) & 0xffffffff, len(d) & 0xffffffff)")});
    QVERIFY(python.waitForStarted(10000));
    python.write(data);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(30000));
    const QList<QByteArray> facts = python.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(facts.size(), 2);
    // A gzip member ends with eight bytes, both numbers in little-endian order: the CRC starts
    // eight bytes before the end, the length of the unpacked data four bytes before it.
    QCOMPARE(qFromLittleEndian<quint32>(member.constData() + member.size() - 8), facts.at(0).toUInt());
    QCOMPARE(qFromLittleEndian<quint32>(member.constData() + member.size() - 4), facts.at(1).toUInt());
}

void TestUtils::imageProbe_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("warning");

    // The rows hold only URLs, and the files are opened later in imageProbe. The directory is
    // static so that it outlives this function; a local one would delete the files on return.
    static QTemporaryDir dir;
    // Width and height differ, so a swapped size would be noticed.
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString png = dir.filePath(QStringLiteral("bild.png"));
    image.save(png, "PNG");
    // Cut a few bytes into the pixel data: a reader that decoded would fail, the probe does not.
    QFile full(png);
    full.open(QIODevice::ReadOnly);
    const QByteArray bytes = full.readAll();
    QFile cut(dir.filePath(QStringLiteral("kopf.png")));
    cut.open(QIODevice::WriteOnly);
    // indexOf gives the start of the IDAT tag. Adding 8 keeps its four letters and four bytes of
    // data, and the header with the image size lies complete before it.
    cut.write(bytes.left(bytes.indexOf("IDAT") + 8));
    cut.close();
    // This checks the test file itself: if it could still be decoded, the header row would prove
    // nothing.
    QVERIFY(QImage(cut.fileName()).isNull());
    // The suffix says PNG but the content is plain text, so the row shows that the content
    // decides.
    QFile text(dir.filePath(QStringLiteral("text.png")));
    text.open(QIODevice::WriteOnly);
    text.write("kein Bild");
    text.close();

    QTest::newRow("local file") << QUrl::fromLocalFile(png) << QSize(37, 21) << "png" << true << "";
    QTest::newRow("local header only") << QUrl::fromLocalFile(cut.fileName()) << QSize(37, 21) << "png" << true << "";
    QTest::newRow("local, not an image") << QUrl::fromLocalFile(text.fileName()) << QSize(-1, -1) << "" << false << "";
    QTest::newRow("missing file") << QUrl::fromLocalFile(dir.filePath("fehlt.png")) << QSize(-1, -1) << "" << false << "";
    // The expected size is read from the same resource, so the logo can be replaced without
    // touching this row. The format is reported as "jpeg" although the suffix is jpg.
    QTest::newRow("resource") << QUrl("qrc:/img/logo.jpg") << QImageReader(":/img/logo.jpg").size() << "jpeg" << true << "";
    // An assets address whose file cannot be read gives an empty result without a warning, like
    // the missing local file.
    QTest::newRow("assets") << QUrl("assets:/img/logo.jpg") << QSize(-1, -1) << "" << false << "";
    // The last column holds only the start of the warning, since the URL may follow it. The two
    // texts differ after "Cannot get image info", the part that the test counts.
    QTest::newRow("http") << QUrl("http://127.0.0.1/bild.png") << QSize(-1, -1) << "" << false << "Cannot get image info for URL";
    QTest::newRow("invalid") << QUrl("http://[zz") << QSize(-1, -1) << "" << false << "Cannot get image info of invalid url";
}

void TestUtils::imageProbe()
{
    QFETCH(QUrl, url);
    QFETCH(QSize, size);
    QFETCH(QString, format);
    QFETCH(bool, supported);
    QFETCH(QString, warning);
    s_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    Utils utils;
    Tamo::ImageInfo info;
    // The probe is also called by name, which needs ImageInfo to be known to the meta-type system
    // for the return value.
    QVERIFY(QMetaObject::invokeMethod(&utils, "imageInfo", Q_RETURN_ARG(Tamo::ImageInfo, info), Q_ARG(QUrl, url)));
    qInstallMessageHandler(previous);
    QCOMPARE(info.size(), size);
    QCOMPARE(info.format(), format);
    QCOMPARE(info.supported(), supported);
    QCOMPARE(s_warnings.filter(QStringLiteral("Cannot get image info")).size(), warning.isEmpty() ? 0 : 1);
    // first() looks at the unfiltered list, so the expected warning must come before any other.
    if (!warning.isEmpty())
        QVERIFY(s_warnings.first().startsWith(warning));
}

int main(int argc, char **argv)
{
    // The child mode must be caught before Qt Test sees the arguments, as it would take them for
    // its own options or test names.
    if (argc == 3 && qstrcmp(argv[1], EntitiesSwitch) == 0) {
        QCoreApplication app(argc, argv);
        QTextStream(stdout) << Utils::fixHtmlEntities(QString::fromUtf8(argv[2]));
        return 0;
    }
    // The tests create Quick items and images, which need the GUI application; the child mode
    // above handles text only and does without it.
    QGuiApplication app(argc, argv);
    TestUtils test;
    // qExec returns the number of failed tests, so the exit code is 0 only if none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_utils.moc"
