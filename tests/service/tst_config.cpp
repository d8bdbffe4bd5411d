// The configuration: the API base address override, the built-in settings' forms, and the
// pure rules of the client (pause header, logo key, User-Agent).

#include "service/API.h"
#include "service/Config.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks the configuration and the client's static helpers by calling them directly, with no
// request sent. The functions ending in _data fill tables whose rows QTest passes one at a time to
// the test of the same name. Inputs that may be absent travel as QVariant, an invalid one meaning
// absent, and the tests turn them into std::optional before the call, so unset and empty stay
// separate cases. Built-in addresses are read from Config and not spelled out, so the tables hold
// when one changes; builtInForms checks the shape of those values.
class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Unset, empty and unparsable values all give the site's own address; the space in the host is
    // what makes "exa mple.com" unparsable. An accepted address is kept as written, with its path
    // and final slash.
    void apiBase_data()
    {
        QTest::addColumn<QVariant>("environment");
        QTest::addColumn<QUrl>("expected");

        QTest::newRow("unset") << QVariant() << Config::siteBase();
        QTest::newRow("empty") << QVariant(u""_s) << Config::siteBase();
        QTest::newRow("not a URL") << QVariant(u"http://exa mple.com"_s) << Config::siteBase();
        QTest::newRow("local server")
            << QVariant(u"http://127.0.0.1:8080"_s) << QUrl(u"http://127.0.0.1:8080"_s);
        QTest::newRow("used unchanged")
            << QVariant(u"http://127.0.0.1:8080/base/"_s) << QUrl(u"http://127.0.0.1:8080/base/"_s);
    }

    void apiBase()
    {
        QFETCH(QVariant, environment);
        QFETCH(QUrl, expected);
        std::optional<QString> value;
        // toString() on an invalid QVariant gives an empty string, so without this check the unset
        // row would repeat the empty one.
        if (environment.isValid()) {
            value = environment.toString();
        }
        QCOMPARE(Config::apiBaseFor(value), expected);
    }

    void builtInForms()
    {
        // Both are bare https origins: the path may be empty or "/", nothing longer.
        for (const QUrl &url : {Config::siteBase(), Config::cognitoDomain()}) {
            QVERIFY2(url.isValid() && url.scheme() == u"https"_s, qPrintable(url.toString()));
            QVERIFY2(url.path().isEmpty() || url.path() == u"/"_s, qPrintable(url.toString()));
        }
        QCOMPARE(Config::cognitoEndpoint().scheme(), u"https"_s);
        // QUrl drops the last path segment when it resolves a relative path against a base without
        // a final slash.
        QVERIFY(Config::cognitoEndpoint().toString().endsWith(u'/'));
        // Checks the form alone: exactly 25 lower-case letters or digits, anchored at both ends.
        QVERIFY(
            QRegularExpression(u"^[a-z0-9]{25}$"_s).match(Config::cognitoClientId()).hasMatch());
        // Without a slash it can hold neither a scheme with "//" nor a path, just the host to
        // show.
        QVERIFY(!Config::siteDisplayHost().contains(u'/'));
        QCOMPARE(Config::keychainService(), Config::appId());
        // This process has no overrides: the built-in provider's session.
        QCOMPARE(Config::sessionKey(), u"session"_s);
        QVERIFY(!Config::version().isEmpty());
        // Spells out the whole header, so a version 1.2.3 must give "Morvantide/1.2.3 (linux)".
        // The API test compares the header it receives with userAgent() alone.
        QCOMPARE(API::userAgent(), "Morvantide/" + Config::version().toUtf8() + " (linux)");
    }

    // The development overrides of the site, hosted-pages and provider addresses: passwords,
    // codes and tokens go there, so plain HTTP only to this machine.
    void overrideFor_data()
    {
        QTest::addColumn<QVariant>("environment");
        QTest::addColumn<bool>("taken");
        QTest::newRow("unset") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("http, 127.0.0.1") << QVariant(u"http://127.0.0.1:8080/auth"_s) << true;
        QTest::newRow("http, elsewhere in 127/8") << QVariant(u"http://127.4.5.6:81/"_s) << true;
        QTest::newRow("http, localhost") << QVariant(u"http://localhost:8080/idp/"_s) << true;
        QTest::newRow("http, LOCALHOST") << QVariant(u"HTTP://LOCALHOST/"_s) << true;
        QTest::newRow("http, ::1") << QVariant(u"http://[::1]:8080/auth"_s) << true;
        QTest::newRow("https, any host") << QVariant(u"https://sso.example.org/"_s) << true;
        QTest::newRow("http, another host") << QVariant(u"http://sso.example.org/"_s) << false;
        QTest::newRow("http, a private address") << QVariant(u"http://10.0.0.7:8080/"_s) << false;
        // A check on the start of the host would accept this name and the localhost one below,
        // though both belong to example.org and can lead to another machine.
        QTest::newRow("http, a name that starts like loopback")
            << QVariant(u"http://127.0.0.1.example.org/"_s) << false;
        QTest::newRow("http, localhost as a subdomain")
            << QVariant(u"http://localhost.example.org/"_s) << false;
        QTest::newRow("another scheme on loopback") << QVariant(u"ftp://127.0.0.1/"_s) << false;
        QTest::newRow("no host") << QVariant(u"file:///tmp/auth"_s) << false;
        QTest::newRow("relative") << QVariant(u"auth"_s) << false;
        QTest::newRow("unparsable") << QVariant(u"http://[::1"_s) << false;
    }

    void overrideFor()
    {
        QFETCH(QVariant, environment);
        QFETCH(bool, taken);
        std::optional<QString> value;
        if (environment.isValid()) {
            value = environment.toString();
        }
        const QUrl builtIn = Config::cognitoDomain();
        // A value that is taken comes back as its strict parse, with port and path kept; one that
        // is not gives the fallback passed in, here the hosted-pages address.
        const QUrl expected = taken ? QUrl(environment.toString(), QUrl::StrictMode) : builtIn;
        QCOMPARE(Config::overrideFor(value, builtIn), expected);
    }

    // The built-in provider's session is "session"; one from any other provider lives under its
    // own key, and two local providers never share one.
    void sessionKey_data()
    {
        QTest::addColumn<QUrl>("endpoint");
        QTest::addColumn<QUrl>("domain");
        QTest::addColumn<QString>("key");
        const QUrl endpoint = Config::cognitoEndpoint();
        const QUrl domain = Config::cognitoDomain();
        const QUrl localEndpoint(u"http://127.0.0.1:8080/idp/"_s);
        const QUrl localDomain(u"http://127.0.0.1:8080/auth"_s);
        // "session" is used only when both addresses are the built-in ones. Otherwise the key is
        // "session", the endpoint and the domain, joined by single spaces, so a different port
        // alone (8081 for 8080) makes another key.
        QTest::newRow("built in") << endpoint << domain << u"session"_s;
        QTest::newRow("the same addresses spelled out")
            << QUrl(endpoint.toString()) << QUrl(domain.toString()) << u"session"_s;
        QTest::newRow("both local")
            << localEndpoint << localDomain
            << u"session http://127.0.0.1:8080/idp/ http://127.0.0.1:8080/auth"_s;
        QTest::newRow("another port")
            << QUrl(u"http://127.0.0.1:8081/idp/"_s) << QUrl(u"http://127.0.0.1:8081/auth"_s)
            << u"session http://127.0.0.1:8081/idp/ http://127.0.0.1:8081/auth"_s;
        // One address that differs is enough to leave the plain key, and the built-in one is then
        // written out in full beside it.
        QTest::newRow("only the endpoint local")
            << localEndpoint << domain
            << u"session http://127.0.0.1:8080/idp/ "_s + domain.toString(QUrl::FullyEncoded);
        QTest::newRow("only the hosted pages local")
            << endpoint << localDomain
            << u"session "_s + endpoint.toString(QUrl::FullyEncoded) +
                   u" http://127.0.0.1:8080/auth"_s;
    }

    void sessionKey()
    {
        QFETCH(QUrl, endpoint);
        QFETCH(QUrl, domain);
        QFETCH(QString, key);
        QCOMPARE(Config::sessionKeyFor(endpoint, domain), key);
    }

    // The whole value must be an integer with an optional sign; anything else, spaces included,
    // counts as 0, the same as no header. A negative number is passed on as it is: "-5" gives -5,
    // not 0.
    void pausedSeconds_data()
    {
        QTest::addColumn<QVariant>("header");
        QTest::addColumn<qint64>("expected");

        QTest::newRow("300") << QVariant(QByteArray("300")) << qint64(300);
        QTest::newRow("plus sign") << QVariant(QByteArray("+300")) << qint64(300);
        QTest::newRow("negative") << QVariant(QByteArray("-5")) << qint64(-5);
        QTest::newRow("trailing space") << QVariant(QByteArray("300 ")) << qint64(0);
        QTest::newRow("leading space") << QVariant(QByteArray(" 300")) << qint64(0);
        QTest::newRow("fraction") << QVariant(QByteArray("1.5")) << qint64(0);
        QTest::newRow("empty") << QVariant(QByteArray("")) << qint64(0);
        QTest::newRow("sign only") << QVariant(QByteArray("-")) << qint64(0);
        QTest::newRow("absent") << QVariant() << qint64(0);
        // One more than the largest qint64: it neither wraps nor stops at the maximum but reads as
        // 0, while the row below still fits.
        QTest::newRow("beyond 64 bits") << QVariant(QByteArray("9223372036854775808")) << qint64(0);
        QTest::newRow("largest") << QVariant(QByteArray("9223372036854775807"))
                                 << std::numeric_limits<qint64>::max();
    }

    void pausedSeconds()
    {
        QFETCH(QVariant, header);
        QFETCH(qint64, expected);
        std::optional<QByteArray> value;
        if (header.isValid()) {
            value = header.toByteArray();
        }
        QCOMPARE(API::pausedSeconds(value), expected);
    }

    // The website comes first and needs a dot in its host; failing that, the ticker is used. An
    // empty name marks the rows that expect no key.
    void logoKey_data()
    {
        QTest::addColumn<QVariant>("website");
        QTest::addColumn<QVariant>("ticker");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");

        const QVariant none;
        QTest::newRow("capitals, scheme, www, path and query")
            << QVariant(u"HTTPS://WWW.Acme-Corp.COM/About?x=1#top"_s) << QVariant(u"ACME"_s)
            << u"domain"_s << u"acme-corp.com"_s;
        QTest::newRow("bare host")
            << QVariant(u"acme.com"_s) << none << u"domain"_s << u"acme.com"_s;
        // The host ends at the question mark even with no slash before it.
        QTest::newRow("http and a query only")
            << QVariant(u"http://beta.io?ref=1"_s) << none << u"domain"_s << u"beta.io"_s;
        // Separators in front are skipped, so the host is the first piece between them:
        // "acme.com", not an empty string before the first slash.
        QTest::newRow("separators before the host")
            << QVariant(u"//#acme.com?/x"_s) << none << u"domain"_s << u"acme.com"_s;
        // The ticker is passed on as given: "brk.b" is not put into capitals.
        QTest::newRow("no dot falls back to the ticker")
            << QVariant(u"https://localhost/x"_s) << QVariant(u"brk.b"_s) << u"ticker"_s
            << u"brk.b"_s;
        QTest::newRow("only slashes falls back to the ticker")
            << QVariant(u"https:///"_s) << QVariant(u"ACME"_s) << u"ticker"_s << u"ACME"_s;
        QTest::newRow("no website") << none << QVariant(u"GAMA"_s) << u"ticker"_s << u"GAMA"_s;
        QTest::newRow("nothing") << none << none << QString() << QString();
        QTest::newRow("website without dot, no ticker")
            << QVariant(u"acme"_s) << none << QString() << QString();
    }

    void logoKey()
    {
        QFETCH(QVariant, website);
        QFETCH(QVariant, ticker);
        QFETCH(QString, name);
        QFETCH(QString, value);
        FeedCompany company{1, {}, {}, {}};
        if (website.isValid()) {
            company.website = website.toString();
        }
        if (ticker.isValid()) {
            company.ticker = ticker.toString();
        }
        const std::optional<API::LogoKey> key = API::logoKey(company);
        // The key has to be absent altogether; one with an empty name or value would not do.
        if (name.isEmpty()) {
            QVERIFY(!key);
        } else {
            QVERIFY(key);
            QCOMPARE(key->name, name);
            QCOMPARE(key->value, value);
        }
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
