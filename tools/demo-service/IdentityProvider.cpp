/*
 * Answers sign-in, token refresh and revocation in the JSON form of the AWS Cognito API, with
 * everything held in memory. handle() checks the request's envelope and passes the body on;
 * password and refresh sign-ins that pass their checks both end in success(), which records the
 * new identity token under its "jti" and signs it. A token is accepted later only when its
 * signature fits and that record is there, unexpired and unrevoked, so signing key and records
 * have to travel together through state() and restore(). Emails are looked up in lower case.
 */
#include "IdentityProvider.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTimeZone>

namespace {

const QByteArray jsonType = "application/x-amz-json-1.1";
const QByteArray targetPrefix = "AWSCognitoIdentityProviderService.";
constexpr int failureWindowSeconds = 60;

// JWT parts must be free of "=", "+" and "/". The "." that joins them is not in this alphabet
// either, so verifiedClaims() can split on it.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

DemoResponse answer(const QJsonObject &object, int status)
{
    DemoResponse response =
        DemoResponse::bytes(jsonType, QJsonDocument(object).toJson(QJsonDocument::Compact), status);
    return response;
}

DemoAccount freeAccount(const QString &email)
{
    return {email, QString(), false, {4, 7}};
}

} // namespace

QString IdentityProvider::demoPassword()
{
    return QStringLiteral("demo-password");
}

QList<DemoIdentity> IdentityProvider::demoIdentities()
{
    using State = DemoIdentity::State;
    const QString password = demoPassword();
    const auto identity = [&](const char *email, State state, DemoAccount account,
                              bool remembersDevice = false, bool needsDeviceKey = false) {
        account.email = QString::fromLatin1(email);
        return DemoIdentity{account.email, password,        state,
                            account,       remembersDevice, needsDeviceKey};
    };
    const DemoAccount paid{QString(), QStringLiteral("pro"), true, {1, 2, 3, 12, 21}};
    const DemoAccount followsNobody{QString(), QStringLiteral("pro"), true, {}};
    // Only Confirmed identities get tokens from a password sign-in; the other three states stop in
    // passwordAuth() even with the right password. The device@ identity differs from demo@ in that
    // its refresh must also send the device key.
    return {
        identity("demo@morvantide.test", State::Confirmed, paid, true),
        identity("free@morvantide.test", State::Confirmed, freeAccount({})),
        identity("nofollows@morvantide.test", State::Confirmed, followsNobody),
        identity("device@morvantide.test", State::Confirmed, paid, true, true),
        identity("unconfirmed@morvantide.test", State::Unconfirmed, freeAccount({})),
        identity("reset@morvantide.test", State::PasswordResetRequired, freeAccount({})),
        identity("mfa@morvantide.test", State::Challenge, paid),
    };
}

// The signing key is the 43 characters that randomToken(32) returns, taken as bytes. It is new in
// each run, so identity tokens of an earlier run fail verification until restore() brings their
// key back.
IdentityProvider::IdentityProvider(std::function<QDateTime()> now, QString clientId)
    : m_now(std::move(now)), m_clientId(std::move(clientId)), m_signingKey(randomToken(32).toUtf8())
{
    for (const DemoIdentity &identity : demoIdentities()) {
        addIdentity(identity);
    }
}

void IdentityProvider::addIdentity(const DemoIdentity &identity)
{
    m_identities.insert(identity.email.toLower(), identity);
}

std::optional<DemoIdentity> IdentityProvider::identity(const QString &email) const
{
    const auto found = m_identities.constFind(email.toLower());
    if (found == m_identities.cend()) {
        return std::nullopt;
    }
    return *found;
}

// Tokens, revocations, follows and the signing key stay, so a signed-in client remains signed in.
// Nothing cleared here is part of state(), so changed() is not called.
void IdentityProvider::reset()
{
    m_failures.clear();
    m_shape = {};
    m_lifetime = std::chrono::seconds(3600);
}

QString IdentityProvider::randomToken(int bytes)
{
    QByteArray random;
    while (random.size() < bytes) {
        const quint32 word = QRandomGenerator::system()->generate();
        // The last word is cut to fit: for 9 bytes, two whole words give 8 and the third adds 1.
        // The returned text is longer than that, as base64url turns 9 bytes into 12 characters.
        random.append(reinterpret_cast<const char *>(&word),
                      std::min<qsizetype>(sizeof word, bytes - random.size()));
    }
    return QString::fromLatin1(base64Url(random));
}

DemoResponse IdentityProvider::failure(const QString &type, const QString &message) const
{
    return answer({{QStringLiteral("__type"), m_shape.typePrefix + type},
                   {QStringLiteral("message"), message}},
                  400);
}

DemoResponse IdentityProvider::handle(const DemoRequest &request)
{
    // A prefix test, so that a parameter such as "; charset=utf-8" after the type is accepted.
    if (!request.header("Content-Type").startsWith(jsonType)) {
        return failure(QStringLiteral("SerializationException"),
                       QStringLiteral("Content-Type must be application/x-amz-json-1.1."));
    }
    const QByteArray target = request.header("X-Amz-Target");
    if (!target.startsWith(targetPrefix)) {
        return failure(QStringLiteral("UnknownOperationException"),
                       QStringLiteral("Missing or unknown X-Amz-Target."));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return failure(QStringLiteral("SerializationException"),
                       QStringLiteral("The request body is not a JSON object."));
    }
    const QJsonObject body = document.object();
    if (body.value(QStringLiteral("ClientId")).toString() != m_clientId) {
        return failure(QStringLiteral("ResourceNotFoundException"),
                       QStringLiteral("User pool client %1 does not exist.")
                           .arg(body.value(QStringLiteral("ClientId")).toString()));
    }
    const QByteArray action = target.mid(targetPrefix.size());
    if (action == "RevokeToken") {
        return revokeToken(body);
    }
    if (action != "InitiateAuth") {
        return failure(
            QStringLiteral("UnknownOperationException"),
            QStringLiteral("This demo provider knows only InitiateAuth and RevokeToken."));
    }
    return initiateAuth(body);
}

// Only the refresh token is marked. Identity tokens obtained with it have their own records and
// remain valid until they expire or are revoked through revokeIdToken().
DemoResponse IdentityProvider::revokeToken(const QJsonObject &body)
{
    const QJsonValue token = body.value(QStringLiteral("Token"));
    if (!token.isString() || token.toString().isEmpty()) {
        return failure(QStringLiteral("InvalidParameterException"),
                       QStringLiteral("1 validation error detected: Value at 'token' failed to "
                                      "satisfy constraint."));
    }
    // As the real provider does, an unknown or revoked token answers like a known one: the
    // answer tells nothing about which tokens exist.
    revokeRefreshToken(token.toString());
    return answer(QJsonObject(), 200);
}

DemoResponse IdentityProvider::initiateAuth(const QJsonObject &body)
{
    const QString flow = body.value(QStringLiteral("AuthFlow")).toString();
    const QJsonObject parameters = body.value(QStringLiteral("AuthParameters")).toObject();
    if (flow == QLatin1String("USER_PASSWORD_AUTH")) {
        return passwordAuth(parameters);
    }
    if (flow == QLatin1String("REFRESH_TOKEN_AUTH") || flow == QLatin1String("REFRESH_TOKEN")) {
        return refreshAuth(parameters);
    }
    return failure(QStringLiteral("InvalidParameterException"),
                   QStringLiteral("1 validation error detected: Value '%1' at 'authFlow' failed "
                                  "to satisfy constraint.")
                       .arg(flow));
}

DemoResponse IdentityProvider::passwordAuth(const QJsonObject &parameters)
{
    const QString username = parameters.value(QStringLiteral("USERNAME")).toString().toLower();
    const QString password = parameters.value(QStringLiteral("PASSWORD")).toString();
    const QDateTime now = m_now();

    // operator[] creates an entry with count 0 for a new name, known or not. The reference holds
    // until the entry is removed below and must not be used after that.
    Failures &failures = m_failures[username];
    // The window runs from the last counted failure. With failures at 0, 10, 20, 30 and 40
    // seconds, an attempt at 99 seconds is refused and one at 100 starts over with a count of 0.
    if (failures.count > 0 && failures.last.secsTo(now) >= failureWindowSeconds) {
        failures = {};
    }
    // Checked before the password, so even the right one is refused while the limit holds. Refused
    // attempts leave count and last alone, so repeating them does not prolong the wait.
    if (failures.count >= MaxFailures) {
        return failure(QStringLiteral("TooManyRequestsException"),
                       QStringLiteral("Too many failed attempts. Try again later."));
    }

    const auto found = m_identities.constFind(username);
    if (found == m_identities.cend() || found->password != password) {
        // Unknown users and wrong passwords look alike, so that no one learns who has an account.
        ++failures.count;
        failures.last = now;
        return failure(QStringLiteral("NotAuthorizedException"),
                       QStringLiteral("Incorrect username or password."));
    }
    m_failures.remove(username);

    // The account's state is told only to a caller who gave the right password; before this point
    // the answers do not differ by state.
    switch (found->state) {
    case DemoIdentity::State::Unconfirmed:
        return failure(QStringLiteral("UserNotConfirmedException"),
                       QStringLiteral("User is not confirmed."));
    case DemoIdentity::State::PasswordResetRequired:
        return failure(QStringLiteral("PasswordResetRequiredException"),
                       QStringLiteral("Password reset required for the user"));
    case DemoIdentity::State::Challenge:
        return answer({{QStringLiteral("ChallengeName"), QStringLiteral("SOFTWARE_TOKEN_MFA")},
                       {QStringLiteral("Session"), randomToken(48)},
                       {QStringLiteral("ChallengeParameters"), QJsonObject()}},
                      200);
    case DemoIdentity::State::Confirmed:
        break;
    }
    // A new key for each sign-in; success() both sends it and binds it to the refresh token.
    // Identities that remember no device pass an empty string, which means no device metadata.
    const QString deviceKey =
        found->remembersDevice ? QStringLiteral("demo-device_") + randomToken(12) : QString();
    return success(found->email, true, deviceKey);
}

// The refresh token is not replaced: success() is told to add none, so the same one can be used
// again until it is revoked.
DemoResponse IdentityProvider::refreshAuth(const QJsonObject &parameters)
{
    const QString refreshToken = parameters.value(QStringLiteral("REFRESH_TOKEN")).toString();
    const auto issued = m_refreshTokens.constFind(refreshToken);
    if (issued == m_refreshTokens.cend() || issued->revoked) {
        return failure(QStringLiteral("NotAuthorizedException"),
                       QStringLiteral("Invalid Refresh Token"));
    }
    // restore() takes over refresh tokens without checking their owner, so a known token can name
    // a user this provider does not have.
    const std::optional<DemoIdentity> owner = identity(issued->email);
    if (!owner) {
        return failure(QStringLiteral("UserNotFoundException"),
                       QStringLiteral("User does not exist."));
    }
    // Only identities flagged for it have their device key compared, with the key recorded when
    // this refresh token was issued. A mismatch gets the same answer as a bad token.
    if (owner->refreshNeedsDeviceKey &&
        parameters.value(QStringLiteral("DEVICE_KEY")).toString() != issued->deviceKey) {
        return failure(QStringLiteral("NotAuthorizedException"),
                       QStringLiteral("Invalid Refresh Token"));
    }
    return success(owner->email, false, QString());
}

DemoResponse IdentityProvider::success(const QString &email, bool withRefreshToken,
                                       const QString &newDeviceKey)
{
    const QDateTime now = m_now();
    // The counter gives "id-1", "id-2" and so on. It must not repeat a value, since a second token
    // with the same jti would overwrite the first one's record.
    const QString jti = QStringLiteral("id-%1").arg(++m_issued);
    const QDateTime expiresAt = now.addSecs(m_lifetime.count());
    // validate() goes by this record for owner and expiry, not by the claims. A token without
    // "exp" therefore still expires, and a later change of lifetime does not touch it.
    m_idTokens.insert(jti, {email, expiresAt, false});

    QJsonObject claims{
        {QStringLiteral("sub"),
         QStringLiteral("demo-") +
             QString::fromLatin1(
                 QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256)
                     .toHex()
                     .left(16))},
        {QStringLiteral("email"), email},
        {QStringLiteral("email_verified"), true},
        {QStringLiteral("iss"), QStringLiteral("morvantide-demo-idp")},
        {QStringLiteral("aud"), m_clientId},
        {QStringLiteral("token_use"), QStringLiteral("id")},
        {QStringLiteral("iat"), now.toSecsSinceEpoch()},
        {QStringLiteral("jti"), jti},
    };
    if (m_shape.expClaim) {
        claims.insert(QStringLiteral("exp"), expiresAt.toSecsSinceEpoch());
    }

    QJsonObject result{
        {QStringLiteral("IdToken"), signedToken(claims)},
        {QStringLiteral("AccessToken"), randomToken(32)},
        {QStringLiteral("TokenType"), QStringLiteral("Bearer")},
    };
    // This decides what the client is told, while the token's real expiry was set above. Under
    // Fixed the two can differ, for instance 60 announced for a token valid for 3600 seconds.
    switch (m_shape.expiresIn) {
    case AnswerShape::ExpiresIn::Lifetime:
        result.insert(QStringLiteral("ExpiresIn"), qint64(m_lifetime.count()));
        break;
    case AnswerShape::ExpiresIn::Fixed:
        result.insert(QStringLiteral("ExpiresIn"), m_shape.fixedExpiresIn);
        break;
    case AnswerShape::ExpiresIn::Omitted:
        break;
    }
    if (withRefreshToken && m_shape.refreshTokenOnSignIn) {
        const QString refreshToken = randomToken(48);
        m_refreshTokens.insert(refreshToken, {email, newDeviceKey, false});
        result.insert(QStringLiteral("RefreshToken"), refreshToken);
    }
    if (!newDeviceKey.isEmpty()) {
        result.insert(QStringLiteral("NewDeviceMetadata"),
                      QJsonObject{{QStringLiteral("DeviceKey"), newDeviceKey},
                                  {QStringLiteral("DeviceGroupKey"), randomToken(9)}});
    }
    // Called after both tables are filled, so that a handler that calls state() sees the identity
    // token and the refresh token together.
    changed();
    return answer({{QStringLiteral("AuthenticationResult"), result},
                   {QStringLiteral("ChallengeParameters"), QJsonObject()}},
                  m_shape.status);
}

// Takes the same path as a sign-in by reading success()'s own answer, but without password or
// failure count. The refresh token is empty when the answer shape leaves it out. The email is not
// checked; for an unknown user validate() refuses the token.
std::pair<QString, QString> IdentityProvider::issue(const QString &email)
{
    const QJsonObject answer = QJsonDocument::fromJson(success(email, true, QString()).body)
                                   .object()
                                   .value(QStringLiteral("AuthenticationResult"))
                                   .toObject();
    return {answer.value(QStringLiteral("IdToken")).toString(),
            answer.value(QStringLiteral("RefreshToken")).toString()};
}

QString IdentityProvider::signedToken(const QJsonObject &payload) const
{
    const QByteArray header = base64Url(R"({"alg":"HS256","typ":"JWT","kid":"demo"})");
    // The signature covers the encoded text, so verifiedClaims() can check the received characters
    // as they are and does not depend on the key order of the JSON.
    const QByteArray signingInput =
        header + '.' + base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_signingKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

// Tells only that this provider's key signed the token; expiry and revocation are left to
// validate(). revokeIdToken() can thus still find the record of an expired token.
std::optional<QJsonObject> IdentityProvider::verifiedClaims(const QString &idToken) const
{
    const QList<QByteArray> pieces = idToken.toLatin1().split('.');
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    const QByteArray expected = base64Url(QMessageAuthenticationCode::hash(
        pieces[0] + '.' + pieces[1], m_signingKey, QCryptographicHash::Sha256));
    if (pieces[2] != expected) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(QByteArray::fromBase64(pieces[1], QByteArray::Base64UrlEncoding))
        .object();
}

std::optional<DemoAccount> IdentityProvider::validate(const QString &idToken) const
{
    const std::optional<QJsonObject> claims = verifiedClaims(idToken);
    if (!claims) {
        return std::nullopt;
    }
    const auto issued = m_idTokens.constFind(claims->value(QStringLiteral("jti")).toString());
    // A token counts as expired from the exact instant of expiresAt. state() and restore() draw
    // the line at the same instant.
    if (issued == m_idTokens.cend() || issued->revoked || m_now() >= issued->expiresAt) {
        return std::nullopt;
    }
    const std::optional<DemoIdentity> owner = identity(issued->email);
    if (!owner) {
        return std::nullopt;
    }
    // The account is read now rather than stored with the token, so new follows show up under
    // tokens issued before.
    return owner->account;
}

void IdentityProvider::revokeIdToken(const QString &idToken)
{
    if (const std::optional<QJsonObject> claims = verifiedClaims(idToken)) {
        const auto issued = m_idTokens.find(claims->value(QStringLiteral("jti")).toString());
        if (issued != m_idTokens.end()) {
            issued->revoked = true;
            changed();
        }
    }
}

void IdentityProvider::revokeRefreshToken(const QString &refreshToken)
{
    const auto issued = m_refreshTokens.find(refreshToken);
    if (issued != m_refreshTokens.end()) {
        issued->revoked = true;
        changed();
    }
}

bool IdentityProvider::setFollows(const QString &email, const QList<int> &companyIds)
{
    const auto found = m_identities.find(email.toLower());
    if (found == m_identities.end()) {
        return false;
    }
    found->account.followedCompanyIds = companyIds;
    changed();
    return true;
}

void IdentityProvider::changed() const
{
    if (m_changed) {
        m_changed();
    }
}

QJsonObject IdentityProvider::state() const
{
    // Expired identity tokens are of no use to anyone: the saved state stays small.
    const QDateTime now = m_now();
    QJsonArray idTokens;
    for (auto it = m_idTokens.cbegin(); it != m_idTokens.cend(); ++it) {
        if (it->expiresAt <= now) {
            continue;
        }
        idTokens.append(
            QJsonObject{{QStringLiteral("jti"), it.key()},
                        {QStringLiteral("email"), it->email},
                        {QStringLiteral("expiresAt"), it->expiresAt.toMSecsSinceEpoch()},
                        {QStringLiteral("revoked"), it->revoked}});
    }
    QJsonArray refreshTokens;
    for (auto it = m_refreshTokens.cbegin(); it != m_refreshTokens.cend(); ++it) {
        refreshTokens.append(QJsonObject{{QStringLiteral("token"), it.key()},
                                         {QStringLiteral("email"), it->email},
                                         {QStringLiteral("deviceKey"), it->deviceKey},
                                         {QStringLiteral("revoked"), it->revoked}});
    }
    // Follows are saved for every identity, changed or not, so after restore() the saved lists
    // replace the defaults from demoIdentities().
    QJsonObject follows;
    for (const DemoIdentity &identity : m_identities) {
        QJsonArray ids;
        for (const int id : identity.account.followedCompanyIds) {
            ids.append(id);
        }
        follows.insert(identity.email.toLower(), ids);
    }
    return {{QStringLiteral("signingKey"), QString::fromLatin1(m_signingKey.toBase64())},
            {QStringLiteral("issued"), m_issued},
            {QStringLiteral("idTokens"), idTokens},
            {QStringLiteral("refreshTokens"), refreshTokens},
            {QStringLiteral("follows"), follows}};
}

// Adds to the token tables rather than clearing them. Call it after the identities are added and
// before the first token is issued: a saved "id-1" overwrites the record of a new one, and taking
// over the saved key voids identity tokens signed with the current one.
void IdentityProvider::restore(const QJsonObject &state)
{
    const QByteArray key =
        QByteArray::fromBase64(state.value(QStringLiteral("signingKey")).toString().toLatin1());
    // A missing or too short key leaves the current one in place. Restored refresh tokens still
    // work then, as they are only looked up, but earlier identity tokens fail their signature
    // check.
    if (key.size() >= 16) {
        m_signingKey = key;
    }
    // With 2 tokens issued here and 40 in the saved state, the next jti is "id-41".
    m_issued = std::max(m_issued, state.value(QStringLiteral("issued")).toInt());
    const QDateTime now = m_now();
    for (const QJsonValue &value : state.value(QStringLiteral("idTokens")).toArray()) {
        const QJsonObject token = value.toObject();
        const QDateTime expiresAt = QDateTime::fromMSecsSinceEpoch(
            qint64(token.value(QStringLiteral("expiresAt")).toDouble()), QTimeZone::utc());
        if (expiresAt > now) {
            m_idTokens.insert(token.value(QStringLiteral("jti")).toString(),
                              {token.value(QStringLiteral("email")).toString(), expiresAt,
                               token.value(QStringLiteral("revoked")).toBool()});
        }
    }
    for (const QJsonValue &value : state.value(QStringLiteral("refreshTokens")).toArray()) {
        const QJsonObject token = value.toObject();
        m_refreshTokens.insert(token.value(QStringLiteral("token")).toString(),
                               {token.value(QStringLiteral("email")).toString(),
                                token.value(QStringLiteral("deviceKey")).toString(),
                                token.value(QStringLiteral("revoked")).toBool()});
    }
    const QJsonObject follows = state.value(QStringLiteral("follows")).toObject();
    for (auto it = follows.constBegin(); it != follows.constEnd(); ++it) {
        // The keys were lower-cased by state(), as m_identities expects. A user missing from the
        // saved follows keeps the current list.
        const auto identity = m_identities.find(it.key());
        if (identity == m_identities.end()) {
            continue;
        }
        QList<int> ids;
        for (const QJsonValue &id : it->toArray()) {
            ids.append(id.toInt());
        }
        identity->account.followedCompanyIds = ids;
    }
}
