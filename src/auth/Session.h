#pragma once

#include "Tokens.h"
#include "service/Records.h"
#include "service/TokenSource.h"

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

class Clock;
class Cognito;
class QSettings;
class SecretStore;
class SessionRenewal;

//! The sign-in state (tokens, account, derived e-mail address) and the source of fresh identity
//! tokens for the service client. Renews a token when 120 seconds or less remain; concurrent
//! callers share one renewal. Lives on the main thread.
//!
//! The stored tokens are read once, at creation; until that read finishes the session reads as
//! signed out and idToken waits for it (without blocking the event loop: a locked keyring may be
//! asking its user to unlock it). A sign-out is remembered in the settings ("signOutPending", no
//! secret in it) until its erase of the stored tokens has gone through; a session created while
//! it is remembered erases them first and starts signed out without reading them. A read that
//! waits on the keychain's user (an unlock or access dialog) past the store's time limit reads
//! as signed out meanwhile, and signs the user in when it answers, unless a sign-in or sign-out
//! came first.
//!
//! A sign-out also revokes the refresh token at the identity provider, without waiting for it;
//! one that cannot be sent is kept in the revocation store and sent at the next start.
class Session : public QObject, public TokenSource
{
    Q_OBJECT
    Q_PROPERTY(std::optional<Tokens> tokens READ tokens NOTIFY tokensChanged)
    Q_PROPERTY(std::optional<Me> me READ me WRITE setMe NOTIFY meChanged)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY tokensChanged)
    Q_PROPERTY(std::optional<QString> email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loaded)
    Q_PROPERTY(bool signInKept READ isSignInKept NOTIFY signInKeptChanged)

public:
    //! Starts reading the stored tokens from secrets at once (or erasing them, after a sign-out
    //! the settings remember). Without settings, no sign-out outlives the run.
    Session(SecretStore *secrets, Cognito *cognito, Clock *clock, QSettings *settings = nullptr,
            QObject *parent = nullptr);
    ~Session() override;

    const std::optional<Tokens> &tokens() const { return m_tokens; }
    bool isSignedIn() const { return m_tokens.has_value(); }

    const std::optional<Me> &me() const { return m_me; }
    void setMe(std::optional<Me> me);

    //! The account's address when the account is known, else the identity token's.
    std::optional<QString> email() const;

    //! The identity token to send, or nothing when signed out. Without force the stored token is
    //! handed out while more than 120 seconds of its life remain; otherwise it is renewed first
    //! (joining a renewal already running). A renewal the provider rejects signs the user out.
    //! Waits for the start-up read first. Never fails.
    QCoro::Task<std::optional<QString>> idToken(bool force) override;

    //! Takes new tokens (after a sign-in) and stores them, unless they are the ones held already.
    //! A renewal still running for the previous user finishes unheeded; the next renewal starts
    //! only after it.
    void set(Tokens tokens);
    //! Forgets the user and erases the stored tokens; the settings remember the sign-out until
    //! the erase has gone through. A renewal still running is then dropped.
    void signOut();

    //! Where a sign-out's revocation of the refresh token waits when the identity provider
    //! cannot be reached (a keychain item of its own: the token is a secret). Sends the
    //! revocation an earlier run left, when the settings say there is one.
    void setRevocationStore(SecretStore *revocations);

    //! False once the secret store failed a write of the tokens (absent, refused, failed or no
    //! answer in time): the sign-in will not outlive the run, and the user is to be told. True
    //! again after a write that went through.
    bool isSignInKept() const { return m_signInKept; }

    //! Changes at every sign-in and sign-out (set, signOut), not when a renewal replaces the
    //! same user's tokens: work begun for one user tells by it that the user has changed since.
    quint64 userGeneration() const { return m_userGeneration; }

    //! The stored tokens have been read (or found unreadable).
    bool isLoaded() const { return m_loaded; }
    QCoro::Task<> waitLoaded();
    //! A renewal is in flight.
    bool isRefreshing() const { return m_refreshing != nullptr; }
    //! Every change of the tokens has reached the secret store (or failed there).
    bool isSaved() const { return !m_writing; }
    QCoro::Task<> waitSaved();

Q_SIGNALS:
    void tokensChanged();
    void meChanged();
    void emailChanged();
    void loaded();
    void saved();
    void signInKeptChanged();
    //! A sign-out's revocation has been sent, or given up on until the next start (tests).
    void revocationSettled();

private:
    QCoro::Task<> load();
    QCoro::Task<> renew(std::shared_ptr<SessionRenewal> renewal, Tokens tokens);
    void assignTokens(std::optional<Tokens> tokens);
    void store(std::optional<Tokens> tokens);
    QCoro::Task<> writeStored();
    bool isSignOutPending() const;
    void setSignOutPending(bool pending);
    void setSignInKept(bool kept);
    //! Signs out; revokeToken: the refresh token is revoked at the provider.
    void endSession(bool revokeToken);
    QCoro::Task<> revoke(QString refreshToken, QString email);
    QCoro::Task<> sendPendingRevocation();
    bool isRevocationPending() const;
    void setRevocationPending(bool pending);

    SecretStore *m_secrets;
    Cognito *m_cognito;
    Clock *m_clock;
    QSettings *m_settings;
    std::optional<Tokens> m_tokens;
    std::optional<Me> m_me;
    bool m_loaded = false;
    // Counts sign-ins and sign-outs, so that a renewal that finishes after one can tell that its
    // result is stale.
    quint64 m_userGeneration = 0;
    std::shared_ptr<SessionRenewal> m_refreshing;
    // Writes go out one at a time and only the newest wanted value is written, so the store
    // always ends up holding what the session holds.
    std::optional<std::optional<Tokens>> m_pendingWrite;
    bool m_writing = false;
    bool m_signInKept = true;
    SecretStore *m_revocations = nullptr;
};
