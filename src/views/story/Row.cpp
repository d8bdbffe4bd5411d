/*
 * Supplies the fixed sizes and fonts of the full story row, with source and summary switched on,
 * and leaves layout, painting and clicks to RowBase.
 */
#include "Row.h"

#include "views/look/Fonts.h"

// 16 + 36 + 12 = 64: changing the padding, logo size or logo spacing stops the build until this
// number is changed too.
static_assert(Row::SeparatorStart == 64, "the separator starts where the text column does");

Row::Row(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener, QWidget *parent)
    : RowBase(std::move(item), store, std::move(now), opener, rowMetrics(), parent)
{}

// Static because the constructor calls it to build an argument for RowBase, before any Row exists.
RowBase::Metrics Row::rowMetrics()
{
    Metrics m;
    m.paddingX = PaddingX;
    m.paddingY = PaddingY;
    m.logoSize = LogoSize;
    m.logoSpacing = LogoSpacing;
    m.lineSpacing = LineSpacing;
    m.metaSpacing = MetaSpacing;
    m.tagSize = TagSize;
    m.timeFont = Fonts::mono(TimeSize);
    m.showsSource = true;
    m.sourceFont = Fonts::mono(SourceSize, QFont::DemiBold);
    m.sourceDot = SourceDot;
    m.sourceSpacing = SourceSpacing;
    m.titleFont = Fonts::display(TitleSize, QFont::DemiBold);
    m.titleFont.setLetterSpacing(QFont::AbsoluteSpacing, TitleLetterSpacing);
    m.titleLineSpacing = TitleLineSpacing;
    m.titleLines = TitleLines;
    m.showsSummary = true;
    m.summaryFont = Fonts::sans(SummarySize);
    m.summaryLineSpacing = SummaryLineSpacing;
    m.summaryLines = SummaryLines;
    m.separatorStart = SeparatorStart;
    return m;
}
