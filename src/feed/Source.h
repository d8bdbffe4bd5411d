#pragma once

#include "service/Records.h"

#include <QColor>
#include <QSet>
#include <QString>

//! Where a story came from, as a short upper-case label and its colour.
namespace Source {

struct Label
{
    QString label;
    QColor color;
};

//! The parser codes that mean a press release.
const QSet<qint64> &prParsers();

//! The label of a story by its category and parser codes; the first matching rule wins.
Label of(const FeedItem &item);

} // namespace Source
