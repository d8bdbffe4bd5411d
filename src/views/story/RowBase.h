#pragma once

#include "views/controls/PlainButton.h"
#include "views/text/TextBlock.h"
#include "views/text/TextLine.h"

#include "service/Records.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRectF>
#include <optional>

class BrowserOpener;
class FeedStore;
class Logo;
class TickerTag;

//! The base of the two story rows, Row (the popup's) and CompactRow (the floating panel's), and
//! what they share: the meta line of ticker tags and time, the title, the background (pointer,
//! fresh, none), the fresh bar, the separator and the click that opens the story. The two differ
//! only in their metrics and in what they show.
class RowBase : public PlainButton
{
    Q_OBJECT

public:
    //! Ticker tags shown at most.
    static constexpr int MaxTags = 2;
    //! The fresh mark along the left edge.
    static constexpr qreal FreshBarWidth = 2;
    //! Opacity of the fresh tint behind the row.
    static constexpr qreal FreshTintOpacity = 0.7;
    static constexpr qreal SeparatorHeight = 1;
    //! The flexible space before the time is never narrower than this.
    static constexpr qreal MinTimeGap = 4;
    //! The width a row asks for when nothing else is known: the popup's.
    static constexpr int NominalWidth = 420;

    //! The shape of a row, set by the full and the compact row.
    struct Metrics
    {
        qreal paddingX = 0;
        qreal paddingY = 0;
        qreal logoSize = 0; //!< 0: no logo column
        qreal logoSpacing = 0;
        qreal lineSpacing = 0; //!< between the meta line, the title and the summary
        qreal metaSpacing = 0; //!< between the items of the meta line
        qreal tagSize = 0;
        QFont timeFont;
        bool showsSource = false;
        QFont sourceFont;
        qreal sourceDot = 0;
        qreal sourceSpacing = 0;
        QFont titleFont;
        qreal titleLineSpacing = 0;
        int titleLines = 0;
        bool showsSummary = false;
        QFont summaryFont;
        qreal summaryLineSpacing = 0;
        int summaryLines = 0;
        qreal separatorStart = 0; //!< from here to the right edge
    };

    const FeedItem &item() const { return m_item; }
    const QDateTime &now() const { return m_now; }
    //! The list's clock tick: times and freshness are computed against it.
    void setNow(const QDateTime &now);

    bool isFresh() const;
    //! Highlighted under the pointer or with keyboard focus.
    bool isHighlighted() const;
    //! The background rule: highlighted, else fresh (tinted), else none.
    static QColor background(bool highlighted, bool fresh);
    //! The time's colour: brand when fresh, else dim.
    static const QColor &timeColor(bool fresh);
    //! The summary as shown: trimmed at both ends; nothing when absent or blank.
    static std::optional<QString> shownSummary(const FeedItem &item);
    //! What a screen reader reads for a story: "company \u2014 headline", or the headline alone
    //! when it names no company.
    static QString accessibleNameOf(const FeedItem &item);
    //! The site page of a story: "insight/<id>".
    static QString pagePath(const FeedItem &item);

    QString timeText() const;
    //! The title and the summary as laid out at the row's width, one string per line.
    QStringList titleLines() const;
    QStringList summaryLines() const;
    //! Where the time and the source (dot and label) stand in the meta line, as laid out at the
    //! row's width; the source's box is empty when it is not shown.
    QRectF timeBox() const;
    QRectF sourceBox() const;
    QList<TickerTag *> tags() const { return m_tags; }
    Logo *logo() const { return m_logo; }
    const Metrics &metrics() const { return m_metrics; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    RowBase(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener, Metrics metrics,
            QWidget *parent);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry
    {
        QList<QRectF> tags;
        QRectF logo;
        QRectF source;
        QString sourceLabel; //!< as shown: cut to the room before the time, or empty
        TextLine sourceLine; //!< that label, shaped
        QRectF time;
        TextLine timeLine;
        QRectF title;
        QRectF summary;
        qreal height = 0;
    };

    Geometry geometryFor(qreal width) const;
    Geometry computeGeometry(qreal width) const;
    void placeChildren();
    void handleQuotesChanged();
    void updateAccessibleDescription();
    std::optional<Quote> quoteFor(const QString &ticker) const;
    QString sourceLabel() const;

    FeedItem m_item;
    FeedStore *m_store;
    QDateTime m_now;
    BrowserOpener *m_opener;
    Metrics m_metrics;
    TextBlock m_title;
    TextBlock m_summary;
    QList<TickerTag *> m_tags;
    Logo *m_logo = nullptr;
    // The geometry at the widths asked for since the time or the quotes last changed: layouts ask
    // for a row's height many times, and every paint for its geometry.
    mutable QList<std::pair<qreal, Geometry>> m_geometries;
};
