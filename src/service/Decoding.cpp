/*
 * Decodes JSON answer bodies into records, all or nothing. A public decoder parses the bytes,
 * checks the shape of the top-level value and sends array elements through list, which calls a
 * decode function for each with a Where naming its position. Those functions read their fields
 * through Reader. A failure at any step throws DecodeError, so a partly filled result never
 * reaches the caller. Long display texts are cut by capped on the way.
 */
#include "Decoding.h"

#include "DecodeError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace {

// Which value is read, for the failures: "account", "story 3" or "story 3, company 0". Only a
// failure spells it out; a page of stories that reads cleanly formats nothing.
struct Where
{
    QString noun;
    // -1 means that this level does not apply. Positions count from 0, so the first story is
    // "story 0".
    qsizetype index = -1;
    qsizetype company = -1;

    QString text() const
    {
        QString text = noun;
        if (index >= 0) {
            text += u' ' + QString::number(index);
        }
        if (company >= 0) {
            text += QStringLiteral(", company ") + QString::number(company);
        }
        return text;
    }
};

// Reads the fields of one JSON object, naming the object in every failure (for example
// "item 3" or "quotes[2]") so the message says exactly which value was wrong.
class Reader
{
public:
    Reader(const QJsonObject &object, Where where) : m_object(object), m_where(std::move(where)) {}

private:
    // convert is one of the to... members below, and its return type becomes this one's. It runs
    // only on a present value, because fail does not return.
    template <typename Convert> auto required(QLatin1StringView key, Convert convert) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) {
            fail(key, QStringLiteral("is missing"));
        }
        return (this->*convert)(key, value);
    }

    // A missing key and an explicit null both give nothing, but a present value of the wrong type
    // still throws: a "ticker" of 5 is a failure, not an absent ticker. The return type is spelled
    // out because nullopt and the converted value would deduce different types.
    template <typename Convert>
    auto optional(QLatin1StringView key, Convert convert) const
        -> std::optional<decltype((this->*convert)(key, QJsonValue()))>
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        return (this->*convert)(key, value);
    }

    qint64 toInteger(QLatin1StringView key, const QJsonValue &value) const
    {
        if (!value.isDouble()) {
            fail(key, QStringLiteral("is not a number"));
        }
        // JSON numbers with a fractional part, or beyond 64 bits, are not integers.
        const double d = value.toDouble();
        // The bound lies just under 2^63 (about 9.22e18), so the conversion to qint64 cannot
        // overflow. 3.0 passes as 3, and 3.5 fails.
        if (d != std::trunc(d) || std::fabs(d) >= 9.2e18) {
            fail(key, QStringLiteral("is not a whole number"));
        }
        // Taken from the value and not from d: a double holds every whole number exactly only up
        // to 2^53, so a larger id could come out rounded.
        return value.toInteger();
    }

    double toNumber(QLatin1StringView key, const QJsonValue &value) const
    {
        if (!value.isDouble()) {
            fail(key, QStringLiteral("is not a number"));
        }
        return value.toDouble();
    }

    QString toString(QLatin1StringView key, const QJsonValue &value) const
    {
        if (!value.isString()) {
            fail(key, QStringLiteral("is not text"));
        }
        return value.toString();
    }

    bool toBool(QLatin1StringView key, const QJsonValue &value) const
    {
        if (!value.isBool()) {
            fail(key, QStringLiteral("is not true or false"));
        }
        return value.toBool();
    }

    QJsonArray toArray(QLatin1StringView key, const QJsonValue &value) const
    {
        if (!value.isArray()) {
            fail(key, QStringLiteral("is not a list"));
        }
        return value.toArray();
    }

    // Yields texts such as: The answer could not be read: story 3, "title" is missing. The three
    // parts are filled in by one arg call, so a "%1" inside one of them is not replaced again.
    [[noreturn]] void fail(QLatin1StringView key, const QString &problem) const
    {
        throw DecodeError(QStringLiteral("The answer could not be read: %1, \"%2\" %3.")
                              .arg(m_where.text(), key, problem));
    }

public:
    qint64 integer(QLatin1StringView key) const { return required(key, &Reader::toInteger); }
    std::optional<qint64> optionalInteger(QLatin1StringView key) const
    {
        return optional(key, &Reader::toInteger);
    }
    double number(QLatin1StringView key) const { return required(key, &Reader::toNumber); }
    QString string(QLatin1StringView key) const { return required(key, &Reader::toString); }
    std::optional<QString> optionalString(QLatin1StringView key) const
    {
        return optional(key, &Reader::toString);
    }
    bool boolean(QLatin1StringView key) const { return required(key, &Reader::toBool); }
    QJsonArray array(QLatin1StringView key) const { return required(key, &Reader::toArray); }

private:
    // Held by value, since callers pass in the temporary that element or document.object()
    // returns, which is gone before the first field is read.
    QJsonObject m_object;
    Where m_where;
};

[[noreturn]] void failShape(const QString &what)
{
    throw DecodeError(QStringLiteral("The answer could not be read: %1.").arg(what));
}

QJsonDocument parse(const QByteArray &body)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        failShape(QStringLiteral("it is not JSON (%1 at offset %2)")
                      .arg(error.errorString())
                      .arg(error.offset));
    }
    return document;
}

QJsonArray topArray(const QByteArray &body)
{
    const QJsonDocument document = parse(body);
    if (!document.isArray()) {
        failShape(QStringLiteral("expected a list"));
    }
    return document.array();
}

// Without this check toObject would turn a wrong element into an empty object, and the failure
// would blame a missing key instead of the element.
QJsonObject element(const QJsonValue &value, const Where &where)
{
    if (!value.isObject()) {
        failShape(QStringLiteral("%1 is not an object").arg(where.text()));
    }
    return value.toObject();
}

// Nothing stays nothing. The inner call must stay qualified: a plain capped would find this
// function again and recurse without end.
std::optional<QString> capped(std::optional<QString> text, qsizetype length)
{
    if (text) {
        return Decoding::capped(std::move(*text), length);
    }
    return text;
}

FeedCompany company(const QJsonValue &value, const Where &where)
{
    const Reader r(element(value, where), where);
    // Ticker and name are cut to their limits; the website passes whole, as a shortened address
    // would no longer be the same address.
    return FeedCompany{
        .id = r.integer(QLatin1StringView("id")),
        .ticker = capped(r.optionalString(QLatin1StringView("ticker")), Decoding::LongestTicker),
        .name = capped(r.optionalString(QLatin1StringView("name")), Decoding::LongestName),
        .website = r.optionalString(QLatin1StringView("website")),
    };
}

FeedItem feedItem(const QJsonValue &value, const Where &where)
{
    const Reader r(element(value, where), where);
    FeedItem item{
        .id = r.integer(QLatin1StringView("id")),
        .title = Decoding::capped(r.string(QLatin1StringView("title")), Decoding::LongestTitle),
        .summary = capped(r.optionalString(QLatin1StringView("summary")), Decoding::LongestSummary),
        .publishedAt = r.optionalString(QLatin1StringView("publishedAt")),
        .discoveredAt = r.string(QLatin1StringView("discoveredAt")),
        .parser = r.optionalInteger(QLatin1StringView("parser")),
        .category = r.optionalInteger(QLatin1StringView("category")),
        .companies = {},
    };
    // The key must be there and hold a list, or the whole answer fails; an empty list is fine.
    const QJsonArray companies = r.array(QLatin1StringView("companies"));
    item.companies.reserve(companies.size());
    for (qsizetype i = 0; i < companies.size(); ++i) {
        // The story's index goes along with i, so that a failure inside a company names both
        // positions.
        item.companies.append(company(companies[i], Where{where.noun, where.index, i}));
    }
    return item;
}

Quote quote(const QJsonValue &value, const Where &where)
{
    const Reader r(element(value, where), where);
    // Price and change take any JSON number, so 12 and 12.5 both pass, while the text "12.5"
    // fails.
    return Quote{
        .ticker = r.string(QLatin1StringView("ticker")),
        .price = r.number(QLatin1StringView("price")),
        .changePct = r.number(QLatin1StringView("changePct")),
    };
}

FollowedCompany followedCompany(const QJsonValue &value, const Where &where)
{
    const Reader r(element(value, where), where);
    return FollowedCompany{
        .id = r.integer(QLatin1StringView("id")),
        .ticker = Decoding::capped(r.string(QLatin1StringView("ticker")), Decoding::LongestTicker),
        .name = Decoding::capped(r.string(QLatin1StringView("name")), Decoding::LongestName),
    };
}

// Keeps the order and any duplicates of the array. When decode throws, the records read so far are
// dropped with result.
template <typename Record, typename Decode>
QList<Record> list(const QJsonArray &array, const QString &noun, Decode decode)
{
    QList<Record> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        result.append(decode(array[i], Where{noun, i}));
    }
    return result;
}

} // namespace

QString Decoding::capped(QString text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    // The unit at length - 1 would be the last one kept. If it is a high surrogate, its other half
    // lies just past the cut, so the pair is dropped whole: with a length of 600, 599 units
    // remain.
    if (length > 0 && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    text.truncate(length);
    // truncate alone keeps the allocated capacity, so a short title would go on holding the memory
    // of the full text.
    text.squeeze();
    return text;
}

QList<FeedItem> Decoding::feedItems(const QByteArray &body)
{
    return list<FeedItem>(topArray(body), QStringLiteral("story"), feedItem);
}

QList<FollowedCompany> Decoding::followedCompanies(const QByteArray &body)
{
    return list<FollowedCompany>(topArray(body), QStringLiteral("company"), followedCompany);
}

Me Decoding::me(const QByteArray &body)
{
    const QJsonDocument document = parse(body);
    if (!document.isObject()) {
        failShape(QStringLiteral("expected an object"));
    }
    const Reader r(document.object(), Where{QStringLiteral("account")});
    // isPaid must be a JSON true or false; 1 or "true" fails the answer. Only the plan may be
    // missing or null.
    return Me{
        .email = r.string(QLatin1StringView("email")),
        .plan = r.optionalString(QLatin1StringView("plan")),
        .isPaid = r.boolean(QLatin1StringView("isPaid")),
    };
}

QList<Quote> Decoding::quotesOut(const QByteArray &body)
{
    const QJsonDocument document = parse(body);
    if (!document.isObject()) {
        failShape(QStringLiteral("expected an object"));
    }
    const Reader r(document.object(), Where{QStringLiteral("quotes answer")});
    // Two names serve the failures: "quotes answer" when the list itself is missing or of the
    // wrong type, "quote 2" when one of its elements is at fault.
    return list<Quote>(r.array(QLatin1StringView("quotes")), QStringLiteral("quote"), quote);
}
