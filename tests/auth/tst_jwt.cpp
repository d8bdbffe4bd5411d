// Reading the claims of identity tokens: strict Base64URL, the payload an object, "exp" a number.

#include "auth/JWT.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

namespace {

// Leaves out the "=" padding, as the pieces of a JWT do, so the reader has to restore it from the
// length.
QString segment(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The payload goes in as given, not encoded here, so a row can damage its characters. The
// signature is just the encoded word "signature": the claims are read without verifying it.
QString tokenWithPayload(const QString &payload)
{
    return segment(R"({"alg":"RS256"})") + u'.' + payload + u'.' + segment("signature");
}

} // namespace

class TestJWT : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void claims_data();
    void claims();
    void exp_data();
    void exp();
};

void TestJWT::claims_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("expected"); // the claims as compact JSON; "{}" for none

    // {"sub":"a"} is 11 bytes: 15 Base64URL characters, a length of 4n+3.
    QTest::newRow("length 4n+3, one = added")
        << tokenWithPayload(segment(R"({"sub":"a"})")) << QByteArray(R"({"sub":"a"})");
    // {"sub":"ab"} is 12 bytes: 16 characters, nothing to add.
    QTest::newRow("length 4n, nothing added")
        << tokenWithPayload(segment(R"({"sub":"ab"})")) << QByteArray(R"({"sub":"ab"})");
    // {"sub":"abc"} is 13 bytes: 18 characters, a length of 4n+2.
    QTest::newRow("length 4n+2, two = added")
        << tokenWithPayload(segment(R"({"sub":"abc"})")) << QByteArray(R"({"sub":"abc"})");
    // 16 characters and one more make 17, or 4 × 4 + 1. The odd one carries only 6 bits, too few
    // for a byte.
    QTest::newRow("length 4n+1 cannot decode")
        << tokenWithPayload(segment(R"({"sub":"ab"})") + u'A') << QByteArray("{}");
    // U+FFFF and "~~~?" encode to text with both "-" and "_" in Base64URL.
    QTest::newRow("url alphabet") << tokenWithPayload(segment("{\"k\":\"\xef\xbf\xbf~~~?\"}"))
                                  << QByteArray("{\"k\":\"\xef\xbf\xbf~~~?\"}");
    // 15 characters and the "=" make 16: padding that is already there must be accepted and not
    // added again.
    QTest::newRow("already padded")
        << tokenWithPayload(segment(R"({"sub":"a"})") + u'=') << QByteArray(R"({"sub":"a"})");
    // A lenient decoder, as QByteArray::fromBase64() is by default, skips characters outside the
    // alphabet and would still find the claims. This row and the next three require the whole
    // token to be rejected instead.
    QTest::newRow("space inside") << tokenWithPayload(segment(R"({"sub":"ab"})").insert(4, u' '))
                                  << QByteArray("{}");
    QTest::newRow("newline at end")
        << tokenWithPayload(segment(R"({"sub":"ab"})") + u'\n') << QByteArray("{}");
    QTest::newRow("character outside the alphabet")
        << tokenWithPayload(segment(R"({"sub":"ab"})").replace(3, 1, u'!')) << QByteArray("{}");
    QTest::newRow("non-ASCII character")
        << tokenWithPayload(segment(R"({"sub":"ab"})").replace(3, 1, QChar(0xe9)))
        << QByteArray("{}");
    QTest::newRow("no dot") << segment(R"({"sub":"ab"})") << QByteArray("{}");
    // Once the empty pieces are dropped a single piece is left, so there is no second one to read
    // as the payload.
    QTest::newRow("one piece and dots")
        << u'.' + segment(R"({"sub":"ab"})") + u'.' << QByteArray("{}");
    QTest::newRow("empty") << QString() << QByteArray("{}");
    // "h..payload" splits into three pieces with an empty one in the middle. Dropping that makes
    // the payload the second piece, where the reader looks for it.
    QTest::newRow("empty pieces are dropped")
        << segment("h") + QStringLiteral("..") + segment(R"({"sub":"ab"})")
        << QByteArray(R"({"sub":"ab"})");
    QTest::newRow("two pieces suffice")
        << segment("h") + u'.' + segment(R"({"sub":"ab"})") << QByteArray(R"({"sub":"ab"})");
    // Valid JSON is not enough: this array and the string below decode and parse, but have no
    // members to return as claims.
    QTest::newRow("payload an array")
        << tokenWithPayload(segment(R"([{"sub":"ab"}])")) << QByteArray("{}");
    QTest::newRow("payload a string") << tokenWithPayload(segment(R"("sub")")) << QByteArray("{}");
    QTest::newRow("payload not JSON") << tokenWithPayload(segment("sub=ab")) << QByteArray("{}");
}

void TestJWT::claims()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, expected);
    QCOMPARE(QJsonDocument(JWT::claims(token)).toJson(QJsonDocument::Compact), expected);
}

void TestJWT::exp_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QDateTime>("expected"); // invalid for absent

    const auto utc = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); };
    QTest::newRow("whole seconds")
        << tokenWithPayload(segment(R"({"exp":1797500000})")) << utc(1797500000000);
    // A quarter of a second becomes 250 milliseconds, so the value must not be cut to whole
    // seconds.
    QTest::newRow("fraction kept")
        << tokenWithPayload(segment(R"({"exp":1797500000.25})")) << utc(1797500000250);
    QTest::newRow("text of digits")
        << tokenWithPayload(segment(R"({"exp":"1797500000"})")) << QDateTime();
    QTest::newRow("missing") << tokenWithPayload(segment(R"({"email":"a@b.c"})")) << QDateTime();
    QTest::newRow("unreadable token") << QStringLiteral("not-a-token") << QDateTime();
    // 1e300 is a valid JSON number but far beyond what a 64-bit count of milliseconds can hold, so
    // it must count as absent.
    QTest::newRow("beyond any calendar")
        << tokenWithPayload(segment(R"({"exp":1e300})")) << QDateTime();
}

void TestJWT::exp()
{
    QFETCH(QString, token);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> exp = JWT::exp(token);
    // An invalid QDateTime in the row stands for "no value". Presence is compared first, and the
    // time itself only if there is one.
    QCOMPARE(exp.has_value(), expected.isValid());
    if (exp) {
        QCOMPARE(*exp, expected);
    }
}

QTEST_GUILESS_MAIN(TestJWT)
#include "tst_jwt.moc"
