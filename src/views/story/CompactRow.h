#pragma once

#include "RowBase.h"

//! One story in the floating panel: the meta line (ticker tags and time) over a title of at most
//! two lines. No logo, source or summary.
class CompactRow : public RowBase
{
    Q_OBJECT

public:
    static constexpr qreal PaddingX = 10;
    static constexpr qreal PaddingY = 7;
    static constexpr qreal LineSpacing = 3;
    static constexpr qreal MetaSpacing = 6;
    static constexpr qreal TagSize = 10.5;
    static constexpr qreal TimeSize = 10.5;
    static constexpr qreal TitleSize = 12.5;
    static constexpr int TitleLines = 2;
    //! The separator spans the full width.
    static constexpr qreal SeparatorStart = 0;

    CompactRow(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener,
               QWidget *parent = nullptr);

    static Metrics compactMetrics();
};
