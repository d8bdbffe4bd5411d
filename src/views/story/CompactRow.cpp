/*
 * Supplies the compact sizes and fonts to RowBase, which receives them once, at construction.
 */
#include "CompactRow.h"

#include "views/look/Fonts.h"

// compactMetrics() runs before the base is constructed, so it has to stay static and use no member
// of the row.
CompactRow::CompactRow(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener,
                       QWidget *parent)
    : RowBase(std::move(item), store, std::move(now), opener, compactMetrics(), parent)
{}

RowBase::Metrics CompactRow::compactMetrics()
{
    Metrics m;
    m.paddingX = PaddingX;
    m.paddingY = PaddingY;
    m.lineSpacing = LineSpacing;
    m.metaSpacing = MetaSpacing;
    m.tagSize = TagSize;
    m.timeFont = Fonts::mono(TimeSize);
    m.titleFont = Fonts::display(TitleSize, QFont::Medium);
    m.titleLines = TitleLines;
    m.separatorStart = SeparatorStart;
    return m;
}
