/*
 * Plays a hosted sign-in from the first browser page to the tokens. authorize() checks the query
 * and remembers it under a random id, proceed() trades that id for a single-use code and redirects
 * to the callback page, forward() hands the browser on to the app's scheme, and token() swaps the
 * code for the tokens that m_issuer makes. The steps share two tables, m_authorizations and
 * m_codes: an entry leaves the first as its code enters the second, so a code exists only for a
 * query that passed the checks. Errors of the browser steps are HTML pages, those of the exchange
 * are JSON.
 */
#include "HostedPagesRoutes.h"

#include "Router.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <vector>

namespace {

// Draws whole 32-bit words and encodes only the bytes asked for: 18 bytes take (18 + 3) / 4 = 5
// words, of which 18 of the 20 bytes become 24 characters. The Base64URL alphabet lets the text
// stand in a query without escaping.
QString randomText(int bytes)
{
    std::vector<quint32> words((bytes + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words.data()), bytes)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Double quotes are escaped too, so the result fits inside a quoted attribute as well as between
// tags.
QByteArray html(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Title, content and head go into the page as they are, so callers must pass text from outside
// through html() first.
DemoResponse page(const QByteArray &title, const QByteArray &content, int status = 200,
                  const QByteArray &head = {})
{
    return DemoResponse::bytes("text/html; charset=utf-8",
                               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + head +
                                   "<title>" + title + "</title></head>\n<body>\n" + content +
                                   "\n</body></html>\n",
                               status);
}

DemoResponse oauthError(int status, const QString &error, const QString &description)
{
    return DemoResponse::json(QJsonDocument(QJsonObject{
                                  {QStringLiteral("error"), error},
                                  {QStringLiteral("error_description"), description},
                              }),
                              status);
}

QString providerTitle(const QString &provider)
{
    return provider == u"SignInWithApple" ? QStringLiteral("Apple") : provider;
}

// application/x-www-form-urlencoded: "&"-separated name=value pairs, "+" for a space.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates, so a value may contain more of them; a pair without one
        // becomes a name with an empty value.
        const qsizetype equals = pair.indexOf('=');
        QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // The plus signs must go before percent-decoding, or an encoded plus would turn into a
        // space as well: "a%2Bb+c" gives "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return fields;
}

// The first field of that name wins. A missing field gives nullopt, which equals no string, so the
// comparisons in token() refuse it without a separate check.
std::optional<QString> field(const QList<QPair<QString, QString>> &fields, const QString &name)
{
    for (const auto &[key, value] : fields) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

HostedPagesRoutes::HostedPagesRoutes(std::function<QUrl()> siteBase, std::function<QDateTime()> now,
                                     QString clientId, QString email, Issuer issuer)
    : m_siteBase(std::move(siteBase)), m_now(std::move(now)), m_clientId(std::move(clientId)),
      m_email(std::move(email)), m_issuer(std::move(issuer))
{}

void HostedPagesRoutes::reset()
{
    m_answer = {};
    m_authorizations.clear();
    m_codes.clear();
}

// Worked out anew on each call, because the site base comes from a callback. The base path needs
// its final slash: /x/ gives /x/api/auth/google/callback, while /x would lose its last segment and
// give /api/auth/google/callback.
QString HostedPagesRoutes::redirectUri() const
{
    return m_siteBase()
        .resolved(QUrl(QStringLiteral("api/auth/google/callback")))
        .toString(QUrl::FullyEncoded);
}

// Three of the handlers capture this, so the object must outlive the router's use of them;
// forward() is static and needs no state.
void HostedPagesRoutes::registerRoutes(Router &router)
{
    router.add({"GET", domainPath() + QStringLiteral("oauth2/authorize"), false, false,
                [this](const DemoRequest &request) { return authorize(request); }});
    router.add({"GET", domainPath() + QStringLiteral("oauth2/continue"), false, false,
                [this](const DemoRequest &request) { return proceed(request); }});
    router.add({"POST", domainPath() + QStringLiteral("oauth2/token"), false, false,
                [this](const DemoRequest &request) { return token(request); }});
    router.add({"GET", QStringLiteral("api/auth/google/callback"), false, false,
                [](const DemoRequest &request) { return forward(request); }});
}

DemoResponse HostedPagesRoutes::authorize(const DemoRequest &request)
{
    // The eight items, in the order the app sends them, each exactly once.
    static const QStringList names{
        QStringLiteral("identity_provider"),
        QStringLiteral("response_type"),
        QStringLiteral("client_id"),
        QStringLiteral("redirect_uri"),
        QStringLiteral("scope"),
        QStringLiteral("state"),
        QStringLiteral("code_challenge"),
        QStringLiteral("code_challenge_method"),
    };
    QStringList received;
    for (const auto &item : request.query)
        received.append(item.first);
    // One list comparison catches missing, extra, repeated and reordered items together, so the
    // lookups by name below can each mean only one item.
    if (received != names) {
        return page("Sign-in error",
                    "<p>Expected the items " + html(names.join(QStringLiteral(", "))) +
                        " in this order, got " + html(received.join(QStringLiteral(", "))) +
                        ".</p>",
                    400);
    }

    const auto fail = [](const QString &why) {
        return page("Sign-in error", "<p>" + html(why) + "</p>", 400);
    };
    const QString provider = request.queryValue(names[0]);
    if (provider != u"Google" && provider != u"SignInWithApple")
        return fail(QStringLiteral("Unknown identity provider."));
    if (request.queryValue(names[1]) != u"code")
        return fail(QStringLiteral("response_type must be code."));
    if (request.queryValue(names[2]) != m_clientId)
        return fail(QStringLiteral("Unknown client."));
    if (request.queryValue(names[3]) != redirectUri())
        return fail(QStringLiteral("redirect_uri is not registered for this client."));
    // The order of the scopes counts, and a doubled space fails too, since split() then yields an
    // empty entry.
    const QStringList scopes = request.queryValue(names[4]).split(u' ');
    if (scopes !=
        QStringList{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")})
        return fail(QStringLiteral("scope must be \"openid email profile\"."));
    const QString state = request.queryValue(names[5]);
    if (state.isEmpty())
        return fail(QStringLiteral("state is missing."));
    const QString challenge = request.queryValue(names[6]);
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that makes 43 characters
    // without padding.
    static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (!base64Url.match(challenge).hasMatch())
        return fail(QStringLiteral("code_challenge must be 43 Base64URL characters."));
    if (request.queryValue(names[7]) != u"S256")
        return fail(QStringLiteral("code_challenge_method must be S256."));

    // The page's link carries only this id. The checked values stay here, so proceed() need not
    // check them again and the browser cannot change them on the way.
    const QString id = randomText(18);
    m_authorizations.insert(id, {provider, redirectUri(), state, challenge});
    const QString title = QStringLiteral("Sign in with ") + providerTitle(provider);
    return page(html(title), "<h1>" + html(title) + "</h1>\n<p>This is the Morvantide demo " +
                                 "identity provider.</p>\n<p><a id=\"continue\" href=\"continue?" +
                                 "request=" + html(id) + "\">Continue as demo user</a> (" +
                                 html(m_email) + ")</p>");
}

DemoResponse HostedPagesRoutes::proceed(const DemoRequest &request)
{
    const auto found = m_authorizations.constFind(request.queryValue(QStringLiteral("request")));
    if (found == m_authorizations.cend())
        return page("Sign-in error", "<p>This sign-in has expired. Start again.</p>", 400);
    // Copied before the erase, which ends the life of the entry that found points to. Erasing it
    // makes the link work once: following it again gives the "expired" page.
    const Authorization authorization = *found;
    m_authorizations.erase(found);

    const QString code = randomText(24);
    // The time is taken now, not when the page was shown, so the lifetime of the code does not
    // include the user's wait before the click.
    m_codes.insert(code, {authorization, m_now(), false});
    QUrl target(authorization.redirectUri);
    QUrlQuery query;
    query.setQueryItems(
        {{QStringLiteral("code"), code}, {QStringLiteral("state"), authorization.state}});
    target.setQuery(query);
    DemoResponse response = page("Redirecting", "<p>Redirecting…</p>", 302);
    response.setHeader("Location", target.toEncoded());
    return response;
}

DemoResponse HostedPagesRoutes::forward(const DemoRequest &request)
{
    // The app's own scheme, with the code and the state unchanged.
    QStringList items;
    // Each name and value is encoded again on its own, so an "&" or "=" inside a value becomes %26
    // or %3D and cannot split the item. Order and repeated names are kept.
    for (const auto &[name, value] : request.query)
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' +
                                         QUrl::toPercentEncoding(value)));
    QUrl target(QStringLiteral("morvantide://auth/callback"));
    // The items are already encoded; strict mode takes them as they stand instead of correcting
    // them.
    target.setQuery(items.join(u'&'), QUrl::StrictMode);
    const QByteArray address = html(target.toString(QUrl::FullyEncoded));
    return page("Back to Morvantide",
                "<p>Returning to the Morvantide app… If nothing happens, <a id=\"open-app\" "
                "href=\"" +
                    address + "\">open Morvantide</a>.</p>",
                200, "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">");
}

// The checks before the code lookup leave the code unspent, so a client may repeat a request with
// a wrong content type, grant type or client id. From the lookup on, a failure costs the code, and
// the user must sign in again.
DemoResponse HostedPagesRoutes::token(const DemoRequest &request)
{
    // Parameters such as a charset after the ";" are ignored.
    const QByteArray contentType = request.header("Content-Type").split(';').first().trimmed();
    if (contentType.compare("application/x-www-form-urlencoded", Qt::CaseInsensitive) != 0) {
        return oauthError(400, QStringLiteral("invalid_request"),
                          QStringLiteral("The body must be form-encoded."));
    }
    const QList<QPair<QString, QString>> fields = formFields(request.body);
    if (field(fields, QStringLiteral("grant_type")) != u"authorization_code") {
        return oauthError(400, QStringLiteral("unsupported_grant_type"),
                          QStringLiteral("Only authorization_code is supported."));
    }
    if (field(fields, QStringLiteral("client_id")) != m_clientId)
        return oauthError(400, QStringLiteral("invalid_client"), QStringLiteral("Unknown client."));

    const auto found = m_codes.find(field(fields, QStringLiteral("code")).value_or(QString()));
    // Spent codes stay in the table marked as used and get the same answer as unknown ones.
    if (found == m_codes.end() || found->used)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Unknown code."));
    // A code is spent by its first exchange, whether or not that one succeeds.
    found->used = true;
    const Code code = *found;
    // A code is still good at exactly 300 seconds and refused from 301 on.
    if (code.issuedAt.secsTo(m_now()) > CodeLifetimeSeconds)
        return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Code expired."));
    if (field(fields, QStringLiteral("redirect_uri")) != code.authorization.redirectUri) {
        return oauthError(400, QStringLiteral("invalid_grant"),
                          QStringLiteral("redirect_uri does not match."));
    }
    const QByteArray verifier =
        field(fields, QStringLiteral("code_verifier")).value_or(QString()).toUtf8();
    // The proof key check: authorize() stored the hash that the client sent, and the verifier must
    // now hash to the same text. Whoever holds only the code cannot supply it.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (verifier.size() < 43 || verifier.size() > 128 ||
        challenge != code.authorization.challenge) {
        return oauthError(400, QStringLiteral("invalid_grant"),
                          QStringLiteral("The code verifier does not match."));
    }

    // Called only once every check has passed, since the issuer makes real tokens. It runs even
    // when m_answer then leaves them out of the reply.
    const auto [idToken, refreshToken] = m_issuer(m_email);
    QJsonObject answer{
        {QStringLiteral("access_token"), randomText(32)},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
    };
    if (m_answer.idToken)
        answer.insert(QStringLiteral("id_token"), idToken);
    if (m_answer.refreshToken)
        answer.insert(QStringLiteral("refresh_token"), refreshToken);
    if (m_answer.expiresIn)
        answer.insert(QStringLiteral("expires_in"), m_answer.lifetime);
    return DemoResponse::json(QJsonDocument(answer));
}
