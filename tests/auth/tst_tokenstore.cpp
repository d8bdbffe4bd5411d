// The tokens' record in the desktop keyring: a real Secret Service (gnome-keyring-daemon) on a
// private bus, started by tests/support/with-session-bus.sh. secret-tool looks at the keyring
// independently of the code under test.

#include "auth/KeychainSecretStore.h"
#include "auth/TokenStore.h"
#include "service/Config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <QtTest>

namespace {

// Checks the JSON record that TokenStore writes and reads, from both sides. Saved tokens are read
// back raw through secret-tool and then through load, while hand-written records are put in
// through secret-tool and read through load alone. The tool helpers and m_secrets have to address
// the same keyring item, otherwise each side would look at a different record. The item outlives a
// test function, so init deletes it before each function and each data row.
const QString key = QStringLiteral("session");

struct ToolResult
{
    // Stays -1 when the tool gave no answer in time, so callers that test for 0 treat that as a
    // failure.
    int exitCode = -1;
    QByteArray out;
};

ToolResult secretTool(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.write(input);
    // secret-tool store reads the secret from standard input up to its end, so without closing the
    // channel it would keep waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Shared by lookup, search and store so that all three mean the same item. The type attribute is
// added only when storing; lookups match without it.
QStringList itemAttributes()
{
    return {QStringLiteral("server"), Config::keychainService(), QStringLiteral("user"), key};
}

// The stored secret, or nothing when no item matches.
std::optional<QByteArray> storedSecret()
{
    const ToolResult result = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes());
    if (result.exitCode != 0) {
        return std::nullopt;
    }
    return result.out;
}

int storedItemCount()
{
    const ToolResult result = secretTool(
        QStringList{QStringLiteral("search"), QStringLiteral("--all")} + itemAttributes());
    // Each item found prints a line starting with "secret = ". The first may open the output with
    // no newline before it, so it is counted apart: with two items, one can match at the start and
    // the other after a newline, giving 2.
    return static_cast<int>(result.out.count("\nsecret = ") + result.out.startsWith("secret = "));
}

// Writes a record as another build (or a damaged store) might have left it.
void storeRaw(const QByteArray &secret)
{
    const ToolResult result = secretTool(
        QStringList{QStringLiteral("store"), QStringLiteral("--label=Morvantide")} +
            itemAttributes() + QStringList{QStringLiteral("type"), QStringLiteral("plaintext")},
        secret);
    QVERIFY2(result.exitCode == 0, "secret-tool could not store");
}

QDateTime utc(const char *iso)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    // The text carries no zone and is parsed as local time. setTimeZone keeps the clock reading
    // and changes only the zone, so 10:30 becomes 10:30 UTC on any machine; toTimeZone would shift
    // it.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

Tokens fullTokens()
{
    return {QStringLiteral("id.token.one"), QStringLiteral("refresh-one"),
            utc("2026-12-16T10:30:00.250"), QStringLiteral("us-east-1_device"),
            QStringLiteral("ada@example.com")};
}

} // namespace

class TestTokenStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void savedRecord_data();
    void savedRecord();
    void loadsStoredRecords_data();
    void loadsStoredRecords();
    void savingTwiceKeepsOneItem();
    void savingAbsentDeletes();

private:
    KeychainSecretStore m_secrets;
};

void TestTokenStore::init()
{
    // Saving no tokens is how a record is deleted; the count then confirms through secret-tool
    // that the row starts from nothing.
    QCoro::waitFor(TokenStore::save(&m_secrets, std::nullopt));
    QCOMPARE(storedItemCount(), 0);
}

void TestTokenStore::savedRecord_data()
{
    QTest::addColumn<Tokens>("tokens");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<double>("expiresAt");

    // In alphabetical order, because QJsonObject::keys() returns them sorted. An absent optional
    // field must leave its key out altogether; a null value would still be listed.
    const QStringList bareKeys{QStringLiteral("expiresAt"), QStringLiteral("idToken"),
                               QStringLiteral("refreshToken")};
    Tokens bare = fullTokens();
    bare.deviceKey.reset();
    bare.email.reset();
    // Seconds since 2001-01-01T00:00:00Z: 2026-12-16T10:30:00.25Z.
    QTest::newRow("optional fields absent") << bare << bareKeys << 819109800.25;
    QTest::newRow("all fields") << fullTokens()
                                << QStringList{QStringLiteral("deviceKey"), QStringLiteral("email"),
                                               QStringLiteral("expiresAt"),
                                               QStringLiteral("idToken"),
                                               QStringLiteral("refreshToken")}
                                << 819109800.25;
    // The two ends of what a sign-in can produce: an identity token's "exp" is taken up to
    // 8.64e15 seconds either side of 1970. What was stored must read back, or the sign-in is
    // lost at the next start.
    Tokens earliest = bare;
    // -8.64e18 ms still fits a qint64. In seconds that is -8.64e15, less the 978307200 between
    // 1970 and 2001, which gives -8640000978307200. Both this and the latest expiry stay below
    // 2^53 in size, so a double holds them exactly.
    earliest.expiresAt =
        QDateTime::fromMSecsSinceEpoch(-8'640'000'000'000'000'000LL, QTimeZone::utc());
    QTest::newRow("the earliest expiry a token can name")
        << earliest << bareKeys << -8640000978307200.0;
    Tokens latest = bare;
    latest.expiresAt =
        QDateTime::fromMSecsSinceEpoch(8'640'000'000'000'000'000LL, QTimeZone::utc());
    QTest::newRow("the latest expiry a token can name") << latest << bareKeys << 8639999021692800.0;
}

void TestTokenStore::savedRecord()
{
    QFETCH(Tokens, tokens);
    QFETCH(QStringList, keys);
    QFETCH(double, expiresAt);

    QCoro::waitFor(TokenStore::save(&m_secrets, tokens));

    const std::optional<QByteArray> secret = storedSecret();
    QVERIFY(secret);
    // Text that does not parse gives an empty object, so a malformed record fails at the key
    // comparison.
    const QJsonObject record = QJsonDocument::fromJson(*secret).object();
    QCOMPARE(record.keys(), keys);
    QCOMPARE(record.value(QStringLiteral("idToken")).toString(), tokens.idToken);
    QCOMPARE(record.value(QStringLiteral("refreshToken")).toString(), tokens.refreshToken);
    QCOMPARE(record.value(QStringLiteral("expiresAt")).toDouble(), expiresAt);

    const std::optional<Tokens> loaded = QCoro::waitFor(TokenStore::load(&m_secrets));
    QVERIFY(loaded);
    QCOMPARE(*loaded, tokens);
}

void TestTokenStore::loadsStoredRecords_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<std::optional<Tokens>>("expected");

    // 100.5 seconds after the start of 2001 is 00:01:40.500, the expiresAt used in the rows below.
    Tokens bare{QStringLiteral("i"), QStringLiteral("r"), utc("2001-01-01T00:01:40.500"),
                std::nullopt, std::nullopt};
    QTest::newRow("null optional fields")
        << QByteArray(
               R"({"idToken":"i","refreshToken":"r","expiresAt":100.5,"deviceKey":null,"email":null})")
        << std::optional<Tokens>(bare);
    Tokens withEmail = bare;
    withEmail.email = QStringLiteral("a@b.c");
    QTest::newRow("other keys ignored, any order")
        << QByteArray(
               R"({ "email": "a@b.c", "other": [1], "expiresAt": 100.5, "refreshToken": "r", "idToken": "i" })")
        << std::optional<Tokens>(withEmail);
    // A negative count is a valid time: -86400 is exactly one day before 2001-01-01.
    QTest::newRow("before the reference date")
        << QByteArray(R"({"idToken":"i","refreshToken":"r","expiresAt":-86400})")
        << std::optional<Tokens>(Tokens{QStringLiteral("i"), QStringLiteral("r"),
                                        utc("2000-12-31T00:00:00.000"), std::nullopt,
                                        std::nullopt});
    // From here on the expected result is no tokens at all: one missing or mistyped field rejects
    // the whole record, with no partial result.
    QTest::newRow("no expiresAt") << QByteArray(R"({"idToken":"i","refreshToken":"r"})")
                                  << std::optional<Tokens>();
    QTest::newRow("expiresAt as text")
        << QByteArray(R"({"idToken":"i","refreshToken":"r","expiresAt":"100"})")
        << std::optional<Tokens>();
    QTest::newRow("no refreshToken")
        << QByteArray(R"({"idToken":"i","expiresAt":100})") << std::optional<Tokens>();
    // An optional field may be null or missing, but a value of the wrong type still rejects the
    // record.
    QTest::newRow("deviceKey a number")
        << QByteArray(R"({"idToken":"i","refreshToken":"r","expiresAt":100,"deviceKey":7})")
        << std::optional<Tokens>();
    QTest::newRow("an array") << QByteArray(R"([{"idToken":"i"}])") << std::optional<Tokens>();
    QTest::newRow("not JSON") << QByteArray("idToken=i") << std::optional<Tokens>();
}

void TestTokenStore::loadsStoredRecords()
{
    QFETCH(QByteArray, secret);
    QFETCH(std::optional<Tokens>, expected);

    storeRaw(secret);
    const std::optional<Tokens> loaded = QCoro::waitFor(TokenStore::load(&m_secrets));
    // Compared first because a mismatch ends the test here, so expected is known to hold a value
    // when it is dereferenced below.
    QCOMPARE(loaded.has_value(), expected.has_value());
    if (loaded) {
        QCOMPARE(*loaded, *expected);
    }
    // Loading never rewrites or removes what is stored, readable or not.
    QCOMPARE(storedSecret(), std::optional<QByteArray>(secret));
}

void TestTokenStore::savingTwiceKeepsOneItem()
{
    Tokens first = fullTokens();
    Tokens second = fullTokens();
    second.idToken = QStringLiteral("id.token.two");
    // Dropping a field the first record had shows that the second save replaces the record:
    // merging the two would bring the old device key back on load.
    second.deviceKey.reset();

    QCoro::waitFor(TokenStore::save(&m_secrets, first));
    QCoro::waitFor(TokenStore::save(&m_secrets, second));

    QCOMPARE(storedItemCount(), 1);
    QCOMPARE(QCoro::waitFor(TokenStore::load(&m_secrets)), std::optional<Tokens>(second));
}

void TestTokenStore::savingAbsentDeletes()
{
    QCoro::waitFor(TokenStore::save(&m_secrets, fullTokens()));
    // Shows there was something to delete; otherwise the zero below would prove nothing.
    QCOMPARE(storedItemCount(), 1);

    QCoro::waitFor(TokenStore::save(&m_secrets, std::nullopt));
    QCOMPARE(storedItemCount(), 0);
    QCOMPARE(QCoro::waitFor(TokenStore::load(&m_secrets)), std::optional<Tokens>());

    // Nothing stored: erasing again is quiet.
    QCoro::waitFor(TokenStore::save(&m_secrets, std::nullopt));
    QCOMPARE(storedItemCount(), 0);
}

// Needs no display, but does create the QCoreApplication whose event loop the waitFor calls rely
// on.
QTEST_GUILESS_MAIN(TestTokenStore)
#include "tst_tokenstore.moc"
