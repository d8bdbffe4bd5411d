#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

//! Where the service client gets the identity token it sends as the bearer value.
class TokenSource
{
public:
    virtual ~TokenSource() = default;

    //! The token to send, or nothing when signed out. With force, a freshly renewed token.
    //! Never fails.
    virtual QCoro::Task<std::optional<QString>> idToken(bool force) = 0;
};

//! A token source for a client that is never signed in.
class NoTokenSource final : public TokenSource
{
public:
    QCoro::Task<std::optional<QString>> idToken(bool force) override;
};
