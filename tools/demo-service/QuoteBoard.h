#pragma once

#include <QDateTime>
#include <QString>

//! Generated prices for any symbol that drift smoothly and deterministically with the clock.
class QuoteBoard
{
public:
    struct Quote
    {
        double price = 0;
        //! A fraction of the previous close: 0.0123 means +1.23 %.
        double changePct = 0;
    };

    explicit QuoteBoard(quint64 seed) : m_seed(seed) {}
    Quote quote(const QString &ticker, const QDateTime &now) const;

private:
    quint64 m_seed;
};
