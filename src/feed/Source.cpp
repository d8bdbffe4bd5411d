/*
 * Derives a story's label and colour from its optional category and parser codes. The rules run
 * from top to bottom and the first match returns, so their order is part of the result.
 */
#include "Source.h"

namespace {

QColor rgb(int red, int green, int blue)
{
    return QColor::fromRgb(red, green, blue);
}

// An absent code matches no list, so a story with neither code ends as NEWS.
bool oneOf(const std::optional<qint64> &code, std::initializer_list<qint64> values)
{
    return code && std::find(values.begin(), values.end(), *code) != values.end();
}

} // namespace

const QSet<qint64> &Source::prParsers()
{
    static const QSet<qint64> codes{1,  2,  3,  4,  12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 22, 23, 24, 25, 26};
    return codes;
}

Source::Label Source::of(const FeedItem &item)
{
    // Category rules come first: a filing's category says more than the reader that found it.
    if (oneOf(item.category, {15, 16, 22, 60})) {
        return {QStringLiteral("INSIDER"), rgb(255, 150, 97)};
    }
    if (oneOf(item.category, {23, 24})) {
        return {QStringLiteral("13D/G"), rgb(90, 189, 242)};
    }
    // Reached only when no category rule matched: category 23 with parser 1 gives 13D/G, not PR.
    if (item.parser && prParsers().contains(*item.parser)) {
        return {QStringLiteral("PR"), rgb(241, 196, 94)};
    }
    if (oneOf(item.parser, {5, 7})) {
        return {QStringLiteral("FDA"), rgb(97, 218, 146)};
    }
    if (oneOf(item.parser, {6})) {
        return {QStringLiteral("SEC"), rgb(90, 189, 242)};
    }
    if (oneOf(item.parser, {8, 9, 10, 11})) {
        return {QStringLiteral("ANALYST"), rgb(191, 155, 252)};
    }
    // Parser 21, for one, is in none of the lists above and lands here.
    return {QStringLiteral("NEWS"), rgb(174, 177, 182)};
}
