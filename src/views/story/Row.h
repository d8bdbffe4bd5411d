#pragma once

#include "RowBase.h"

//! One story in the popup's list: the first company's logo beside the meta line (ticker tags,
//! source, time), the title and the summary.
class Row : public RowBase
{
    Q_OBJECT

public:
    static constexpr qreal PaddingX = 16;
    static constexpr qreal PaddingY = 12;
    static constexpr qreal LogoSize = 36;
    static constexpr qreal LogoSpacing = 12;
    static constexpr qreal LineSpacing = 5;
    static constexpr qreal MetaSpacing = 7;
    static constexpr qreal TagSize = 11.5;
    static constexpr qreal TimeSize = 11;
    static constexpr qreal SourceSize = 10.5;
    static constexpr qreal SourceDot = 5;
    static constexpr qreal SourceSpacing = 4;
    static constexpr qreal TitleSize = 14.5;
    static constexpr qreal TitleLetterSpacing = -0.15;
    static constexpr qreal TitleLineSpacing = 1;
    static constexpr int TitleLines = 3;
    static constexpr qreal SummarySize = 12;
    static constexpr qreal SummaryLineSpacing = 1.5;
    static constexpr int SummaryLines = 2;
    //! The separator runs under the text column only, not under the logo.
    static constexpr qreal SeparatorStart = PaddingX + LogoSize + LogoSpacing;

    Row(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener,
        QWidget *parent = nullptr);

    static Metrics rowMetrics();
};
