/*
 * Checks the pure steps that prepare a browser sign-in, with no network and no running flow. PKCE
 * makes the random verifier and state and derives the challenge; OAuthRequests then places such
 * values in the authorize address and in the form body of the token exchange. The slots share no
 * state and can run in any order, and a slot with a "_data" twin runs once per row. The two
 * outputs escape differently: the address leaves dots, hyphens and underscores as they are, while
 * values in the body keep only letters and digits, so expected strings cannot be copied from one
 * to the other.
 */
#include "auth/OAuthRequests.h"
#include "auth/PKCE.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

//! The proof key, the authorize address and the token request body of the browser sign-in.
class PkceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void challengeOfKnownVerifier();
    void freshValuesHaveTheirForm();
    void base64Url_data();
    void base64Url();
    void redirectUri_data();
    void redirectUri();
    void authorizeUrlItemsInOrder();
    void tokenBodyEncoding();
    void formEncode_data();
    void formEncode();
};

// A fixed pair catches what the length and alphabet checks below cannot: hashing the decoded bytes
// instead of the verifier's text would still give 43 well-formed characters, but the wrong ones.
void PkceTest::challengeOfKnownVerifier()
{
    // RFC 7636, Appendix B.
    QCOMPARE(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void PkceTest::freshValuesHaveTheirForm()
{
    // Padding and the standard alphabet's plus and slash fail this pattern. So does a dot, which
    // is why the state is matched only from its third character on, past "m.".
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString verifier = PKCE::verifier();
        const QString state = PKCE::state();
        const QString challenge = PKCE::challenge(verifier);
        // Unpadded base64 turns three bytes into four characters: 48 bytes give the 64 here,
        // within the 43 to 128 that PKCE permits. The 32-byte SHA-256 digest gives 40 characters
        // for its first 30 bytes and three for the last two, 43 in all. The state is its
        // two-character prefix and 32 more.
        QCOMPARE(verifier.size(), 64);
        QCOMPARE(challenge.size(), 43);
        QCOMPARE(state.size(), 34);
        QVERIFY(state.startsWith(QStringLiteral("m.")));
        QVERIFY2(alphabet.match(verifier).hasMatch(), qPrintable(verifier));
        QVERIFY2(alphabet.match(challenge).hasMatch(), qPrintable(challenge));
        QVERIFY2(alphabet.match(state.mid(2)).hasMatch(), qPrintable(state));
        // A repeat among fifty verifiers would mean a constant or reseeded generator. Only
        // verifiers are compared this way, not states.
        QVERIFY(!seen.contains(verifier));
        seen.insert(verifier);
    }
    // The argument counts bytes, not characters: 8 bits need two characters of 6 bits each, and 16
    // bits need three.
    QCOMPARE(PKCE::random(1).size(), 2);
    QCOMPARE(PKCE::random(2).size(), 3);
}

void PkceTest::base64Url_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The bytes fb ff split into 111110, 111111 and 1111 filled up with two zero bits: indexes 62,
    // 63 and 60, which are "-", "_" and "8". Standard base64 would give "+/8=".
    QTest::newRow("plus and slash") << QByteArray::fromHex("fbff") << QStringLiteral("-_8");
    QTest::newRow("two pads dropped") << QByteArray("a") << QStringLiteral("YQ");
    QTest::newRow("one pad dropped") << QByteArray("ab") << QStringLiteral("YWI");
    QTest::newRow("no pad") << QByteArray("abc") << QStringLiteral("YWJj");
    QTest::newRow("empty") << QByteArray() << QString();
}

void PkceTest::base64Url()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(PKCE::base64Url(bytes), text);
}

void PkceTest::redirectUri_data()
{
    QTest::addColumn<QUrl>("siteBase");
    QTest::addColumn<QString>("expected");
    QTest::newRow("host only") << QUrl(QStringLiteral("https://www.morvantide.com"))
                               << QStringLiteral(
                                      "https://www.morvantide.com/api/auth/google/callback");
    // Expects the same address as the row above; joining by plain concatenation would leave a
    // double slash before "api".
    QTest::newRow("trailing slash")
        << QUrl(QStringLiteral("https://www.morvantide.com/"))
        << QStringLiteral("https://www.morvantide.com/api/auth/google/callback");
    // The base's own path has to survive. Resolving "/api/..." against the base as an absolute
    // path would drop "/site".
    QTest::newRow("base with a path")
        << QUrl(QStringLiteral("http://127.0.0.1:8080/site"))
        << QStringLiteral("http://127.0.0.1:8080/site/api/auth/google/callback");
}

void PkceTest::redirectUri()
{
    QFETCH(QUrl, siteBase);
    QFETCH(QString, expected);
    QCOMPARE(OAuthRequests::redirectUri(siteBase).toString(QUrl::FullyEncoded), expected);
}

void PkceTest::authorizeUrlItemsInOrder()
{
    const QUrl redirect(QStringLiteral("https://www.morvantide.com/api/auth/google/callback"));
    const QUrl url = OAuthRequests::authorizeUrl(
        QUrl(QStringLiteral("https://auth.morvantide.com")), QStringLiteral("SignInWithApple"),
        QStringLiteral("4h2k8m1q9s3t6v0x5z7b2d4f6"), redirect, QStringLiteral("m.abc-_x"),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));

    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), QStringLiteral("auth.morvantide.com"));
    QCOMPARE(url.path(), QStringLiteral("/oauth2/authorize"));

    const QString encoded = url.query(QUrl::FullyEncoded);
    // The ampersands on both sides pin the whole item, so nothing can follow "profile" unnoticed.
    QVERIFY2(encoded.contains(QStringLiteral("&scope=openid%20email%20profile&")),
             qPrintable(encoded));
    // No argument contains a plus, so one could only come from a space encoded the form way, which
    // not every server reads back as a space in an address.
    QVERIFY(!encoded.contains(u'+'));
    QVERIFY(!encoded.contains(u' '));

    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("identity_provider"), QStringLiteral("SignInWithApple")},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), QStringLiteral("4h2k8m1q9s3t6v0x5z7b2d4f6")},
        {QStringLiteral("redirect_uri"), redirect.toString()},
        {QStringLiteral("scope"), QStringLiteral("openid email profile")},
        {QStringLiteral("state"), QStringLiteral("m.abc-_x")},
        {QStringLiteral("code_challenge"),
         QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM")},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    // Comparing lists checks the order as well as the values, and a ninth item would fail too.
    QCOMPARE(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);

    // What the browser is given, byte for byte.
    QCOMPARE(url.toEncoded(),
             QByteArray("https://auth.morvantide.com/oauth2/authorize?identity_provider="
                        "SignInWithApple&response_type=code&client_id=4h2k8m1q9s3t6v0x5z7b2d4f6"
                        "&redirect_uri=https%3A%2F%2Fwww.morvantide.com%2Fapi%2Fauth%2Fgoogle%2F"
                        "callback&scope=openid%20email%20profile&state=m.abc-_x&code_challenge="
                        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"));
}

void PkceTest::tokenBodyEncoding()
{
    const QByteArray body = OAuthRequests::tokenBody(
        QStringLiteral("4h2k8m1q9s3t6v0x5z7b2d4f6"), QStringLiteral("c0de-1.2"),
        QUrl(QStringLiteral("https://www.morvantide.com/api/auth/google/callback")),
        QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    // Splitting is reliable because an ampersand inside a value is escaped as %26.
    const QList<QByteArray> fields = body.split('&');
    // The count and the five lookups together fix the exact set of fields, but leave their order
    // free.
    QCOMPARE(fields.size(), 5);
    // The value goes through the encoder and loses its underscore to %5F; the field name keeps its
    // own.
    QVERIFY(fields.contains("grant_type=authorization%5Fcode"));
    QVERIFY(fields.contains("client_id=4h2k8m1q9s3t6v0x5z7b2d4f6"));
    QVERIFY(fields.contains("code=c0de%2D1%2E2"));
    QVERIFY(fields.contains("redirect_uri=https%3A%2F%2Fwww%2Emorvantide%2Ecom%2Fapi%2Fauth%2F"
                            "google%2Fcallback"));
    QVERIFY(fields.contains("code_verifier=dBjftJeZ4CVP%2DmB92K27uhbUJU1p1r%5FwW1gFWFOEjXk"));
}

void PkceTest::formEncode_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("letters and digits") << QStringLiteral("aZ09") << QByteArray("aZ09");
    // These four marks may stand unescaped in a URL, yet the form encoder escapes them too.
    QTest::newRow("unreserved marks") << QStringLiteral("-._~") << QByteArray("%2D%2E%5F%7E");
    // A space becomes %20 and a real plus %2B, so the two stay distinct whichever way the receiver
    // treats a bare plus.
    QTest::newRow("delimiters") << QStringLiteral("a b&c=d+e") << QByteArray("a%20b%26c%3Dd%2Be");
    // Escaping works on UTF-8 bytes: U+00E9 is the two bytes C3 A9, hence two escapes for one
    // letter.
    QTest::newRow("multi-byte letter") << QStringLiteral("\u00e9") << QByteArray("%C3%A9");
    QTest::newRow("empty") << QString() << QByteArray();
}

void PkceTest::formEncode()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(OAuthRequests::formEncode(value), encoded);
}

QTEST_GUILESS_MAIN(PkceTest)
#include "tst_pkce.moc"
