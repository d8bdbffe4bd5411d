#include "RowBase.h"

#include "Logo.h"
#include "TickerTag.h"
#include "views/SitePages.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/Stamp.h"
#include "views/look/Theme.h"
#include "views/text/TextLine.h"

#include "feed/FeedStore.h"
#include "feed/Source.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

RowBase::RowBase(FeedItem item, FeedStore *store, QDateTime now, BrowserOpener *opener,
                 Metrics metrics, QWidget *parent)
    : PlainButton([this] { openSite(m_opener, pagePath(m_item)); }, parent),
      m_item(std::move(item)), m_store(store), m_now(std::move(now)), m_opener(opener),
      m_metrics(std::move(metrics))
{
    // Keyboard focus only: a click opens the browser and should not leave the row marked.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_title = TextBlock(m_item.title, m_metrics.titleFont, m_metrics.titleLines,
                        m_metrics.titleLineSpacing);
    if (m_metrics.showsSummary) {
        if (const std::optional<QString> summary = shownSummary(m_item)) {
            m_summary = TextBlock(*summary, m_metrics.summaryFont, m_metrics.summaryLines,
                                  m_metrics.summaryLineSpacing);
        }
    }

    if (m_metrics.logoSize > 0) {
        const std::optional<FeedCompany> company =
            m_item.companies.isEmpty() ? std::nullopt
                                       : std::optional<FeedCompany>(m_item.companies.first());
        m_logo = new Logo(company, m_store, m_metrics.logoSize, this);
    }
    const QStringList tickers = m_item.tickers();
    for (qsizetype i = 0; i < std::min<qsizetype>(MaxTags, tickers.size()); ++i) {
        m_tags.append(
            new TickerTag(tickers[i], quoteFor(tickers[i]), m_metrics.tagSize, m_opener, this));
    }

    setText(m_item.title);
    // Read as an item of the list: the company and the headline, then where it is from and when.
    AccessibleRoles::setRole(this, QAccessible::ListItem);
    setAccessibleName(accessibleNameOf(m_item));
    updateAccessibleDescription();

    if (m_store) {
        connect(m_store, &FeedStore::quotesChanged, this, &RowBase::handleQuotesChanged);
        connect(m_store, &FeedStore::arrivedAtChanged, this, qOverload<>(&QWidget::update));
        connect(m_store, &FeedStore::logosChanged, this, qOverload<>(&QWidget::update));
    }
    placeChildren();
}

void RowBase::setNow(const QDateTime &now)
{
    if (now == m_now) {
        return;
    }
    const QString shown = timeText();
    const bool wasFresh = isFresh();
    // Where the time stood, taken before the new time goes into the geometry.
    const Geometry before = geometryFor(width());
    m_now = now;
    // Only what the row shows is drawn again: the clock ticks while the list shows, and most
    // ticks change nothing on screen.
    if (timeText() != shown) {
        // The time's width may change, and the tags before it move or hide.
        m_geometries.clear();
        const Geometry after = geometryFor(width());
        placeChildren();
        updateAccessibleDescription();
        if (isFresh() != wasFresh || before.title != after.title ||
            before.summary != after.summary || before.height != after.height) {
            if (before.height != after.height) {
                updateGeometry();
            }
            update();
            return;
        }
        // The time alone, and the source when its cut changed: a tick redraws a few words, not
        // the row with its logo and the background beneath it. (Tags that moved or hid draw
        // their old and new places themselves.)
        QRectF changed = before.time | after.time;
        if (before.source != after.source || before.sourceLabel != after.sourceLabel) {
            changed |= before.source | after.source;
        }
        update(changed.toAlignedRect().adjusted(-1, -1, 1, 1));
    } else if (isFresh() != wasFresh) {
        update();
    }
}

bool RowBase::isFresh() const
{
    return m_store && m_store->isFresh(m_item, m_now);
}

bool RowBase::isHighlighted() const
{
    return isHovered() || hasKeyboardFocus();
}

QString RowBase::accessibleNameOf(const FeedItem &item)
{
    if (!item.companies.isEmpty()) {
        const FeedCompany &company = item.companies.first();
        const QString name = company.name.value_or(company.ticker.value_or(QString())).trimmed();
        if (!name.isEmpty()) {
            return name + QStringLiteral(" \u2014 ") + item.title;
        }
    }
    return item.title;
}

QColor RowBase::background(bool highlighted, bool fresh)
{
    if (highlighted) {
        return Theme::surface();
    }
    if (fresh) {
        return Theme::withOpacity(Theme::accent(), FreshTintOpacity);
    }
    return Qt::transparent;
}

const QColor &RowBase::timeColor(bool fresh)
{
    return fresh ? Theme::brand() : Theme::dim();
}

std::optional<QString> RowBase::shownSummary(const FeedItem &item)
{
    if (!item.summary) {
        return std::nullopt;
    }
    // trimmed() drops spaces, tabs and line breaks at both ends.
    QString text = item.summary->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

QString RowBase::pagePath(const FeedItem &item)
{
    return QStringLiteral("insight/") + QString::number(item.id);
}

QString RowBase::timeText() const
{
    return Stamp::ago(m_item.date(), m_now);
}

QString RowBase::sourceLabel() const
{
    return Source::of(m_item).label;
}

QStringList RowBase::titleLines() const
{
    return m_title.lines(geometryFor(width()).title.width());
}

QStringList RowBase::summaryLines() const
{
    return m_summary.lines(geometryFor(width()).summary.width());
}

QRectF RowBase::timeBox() const
{
    return geometryFor(width()).time;
}

QRectF RowBase::sourceBox() const
{
    return geometryFor(width()).source;
}

std::optional<Quote> RowBase::quoteFor(const QString &ticker) const
{
    if (!m_store) {
        return std::nullopt;
    }
    const auto found = m_store->quotes().constFind(ticker);
    if (found == m_store->quotes().cend()) {
        return std::nullopt;
    }
    return *found;
}

RowBase::Geometry RowBase::geometryFor(qreal width) const
{
    for (const auto &[at, geometry] : std::as_const(m_geometries)) {
        if (at == width) {
            return geometry;
        }
    }
    // A handful of widths at most (the nominal one and the list's); a resized floating feed
    // asks for many, of which the last few are kept.
    if (m_geometries.size() >= 4) {
        m_geometries.removeFirst();
    }
    m_geometries.append({width, computeGeometry(width)});
    return m_geometries.constLast().second;
}

RowBase::Geometry RowBase::computeGeometry(qreal width) const
{
    const Metrics &m = m_metrics;
    Geometry g;
    if (m_logo) {
        g.logo = QRectF(m.paddingX, m.paddingY, m.logoSize, m.logoSize);
    }
    const qreal column = m.paddingX + (m_logo ? m.logoSize + m.logoSpacing : 0);
    const qreal columnWidth = std::max<qreal>(0, width - m.paddingX - column);

    // The meta line is as tall as its tallest item; every item is centred in it.
    const TextLine time(timeText(), m.timeFont);
    qreal metaHeight = time.height();
    QList<QSizeF> tagSizes;
    for (const TickerTag *tag : m_tags) {
        tagSizes.append(tag->sizeHint());
        metaHeight = std::max(metaHeight, tagSizes.last().height());
    }
    if (m.showsSource) {
        metaHeight = std::max({metaHeight, TextLine::height(m.sourceFont), m.sourceDot});
    }

    // A meta line that would hold nothing but the time (a story about no company, in a row
    // that shows no source) is left out: the time stands at the end of the title's first line,
    // the title stopping the minimum gap short of it.
    qreal top = m.paddingY;
    if (tagSizes.isEmpty() && !m.showsSource && !m_logo && m_summary.isEmpty()) {
        const qreal titleLine = TextLine::height(m.titleFont);
        g.time = QRectF(column + columnWidth - time.width(), top, time.width(), titleLine);
        g.timeLine = time;
        const qreal titleWidth = std::max<qreal>(0, g.time.left() - MinTimeGap - column);
        g.title = QRectF(column, top, titleWidth, m_title.height(titleWidth));
        g.height = g.title.bottom() + m.paddingY;
        return g;
    }

    // The time keeps its place at the right end; everything before it stops the minimum gap
    // short of it. A tag that does not fit whole is left out, the source label is cut.
    g.time = QRectF(column + columnWidth - time.width(), top, time.width(), metaHeight);
    g.timeLine = time;
    const qreal end = g.time.left() - MinTimeGap;
    qreal x = column;
    for (const QSizeF &size : tagSizes) {
        if (x + size.width() > end) {
            break;
        }
        g.tags.append(QRectF(QPointF(x, top + (metaHeight - size.height()) / 2), size));
        x += size.width() + m.metaSpacing;
    }
    if (m.showsSource) {
        const qreal labelLeft = x + m.sourceDot + m.sourceSpacing;
        const TextLine whole(sourceLabel(), m.sourceFont);
        if (labelLeft + whole.width() <= end) {
            g.sourceLabel = sourceLabel();
        } else if (labelLeft < end) {
            g.sourceLabel =
                TextBlock(sourceLabel(), m.sourceFont, 1, 0).lines(end - labelLeft).value(0);
            // Not even the ellipsis fits: no source at all.
            if (TextLine(g.sourceLabel, m.sourceFont).width() > end - labelLeft) {
                g.sourceLabel.clear();
            }
        }
        if (!g.sourceLabel.isEmpty()) {
            g.sourceLine = TextLine(g.sourceLabel, m.sourceFont);
            const qreal labelWidth = g.sourceLine.width();
            g.source = QRectF(x, top, labelLeft - x + labelWidth, metaHeight);
        }
    }
    top += metaHeight + m.lineSpacing;

    g.title = QRectF(column, top, columnWidth, m_title.height(columnWidth));
    top = g.title.bottom();
    if (!m_summary.isEmpty()) {
        top += m.lineSpacing;
        g.summary = QRectF(column, top, columnWidth, m_summary.height(columnWidth));
        top = g.summary.bottom();
    }
    g.height = std::max(top, g.logo.bottom()) + m.paddingY;
    return g;
}

int RowBase::heightForWidth(int width) const
{
    return qCeil(geometryFor(width).height);
}

QSize RowBase::sizeHint() const
{
    return QSize(NominalWidth, heightForWidth(NominalWidth));
}

QSize RowBase::minimumSizeHint() const
{
    return QSize(0, heightForWidth(NominalWidth));
}

void RowBase::placeChildren()
{
    const Geometry g = geometryFor(width());
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        // A tag without room before the time is not shown.
        m_tags[i]->setVisible(i < g.tags.size());
        if (i < g.tags.size()) {
            const QRectF &box = g.tags[i];
            m_tags[i]->setGeometry(
                QRect(QPoint(qRound(box.x()), qRound(box.y())), m_tags[i]->sizeHint()));
        }
    }
    if (m_logo) {
        m_logo->move(qRound(g.logo.x()), qRound(g.logo.y()));
    }
}

void RowBase::handleQuotesChanged()
{
    // The store publishes every fetch of the quotes; a row whose tags show the same changes as
    // before is left as it is. Where everything stood is taken before the tags take their new
    // widths.
    const Geometry before = geometryFor(width());
    bool changed = false;
    for (TickerTag *tag : std::as_const(m_tags)) {
        changed |= tag->setQuote(quoteFor(tag->ticker()));
    }
    if (!changed) {
        return;
    }
    // The tags' widths may change, and with them which tags fit and where the source is cut.
    m_geometries.clear();
    const Geometry after = geometryFor(width());
    placeChildren();
    if (before.height != after.height || before.title != after.title ||
        before.summary != after.summary) {
        updateGeometry();
        update();
        return;
    }
    // A tag draws its new figure itself (and a moved or hidden one its old and new places):
    // the row draws again only the source, when it moved or its cut changed.
    if (before.source != after.source || before.sourceLabel != after.sourceLabel) {
        update((before.source | after.source).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void RowBase::updateAccessibleDescription()
{
    // The source is read in both rows, also where the compact one leaves it out.
    QStringList parts;
    parts.append(sourceLabel());
    parts.append(timeText());
    if (!m_summary.isEmpty()) {
        parts.append(m_summary.text());
    }
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

void RowBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const Geometry g = geometryFor(box.width());
    const bool fresh = isFresh();

    painter.fillRect(box, background(isHighlighted(), fresh));
    if (fresh) {
        // The bar stays also under the pointer, over whatever background is shown.
        painter.fillRect(QRectF(0, 0, FreshBarWidth, box.height()), Theme::brand());
    }
    const qreal separatorStart = std::min(m_metrics.separatorStart, box.width());
    painter.fillRect(QRectF(separatorStart, box.height() - SeparatorHeight,
                            box.width() - separatorStart, SeparatorHeight),
                     Theme::hairline());

    if (!g.sourceLabel.isEmpty()) {
        const Source::Label source = Source::of(m_item);
        const qreal dot = m_metrics.sourceDot;
        painter.setPen(Qt::NoPen);
        painter.setBrush(source.color);
        painter.drawEllipse(QRectF(g.source.left(), g.source.center().y() - dot / 2, dot, dot));
        const qreal labelLeft = g.source.left() + dot + m_metrics.sourceSpacing;
        g.sourceLine.draw(&painter, g.source.adjusted(labelLeft - g.source.left(), 0, 0, 0),
                          Qt::AlignLeft, source.color);
    }

    g.timeLine.draw(&painter, g.time, Qt::AlignRight, timeColor(fresh));

    m_title.draw(&painter, g.title.topLeft(), g.title.width(), Theme::text());
    if (!m_summary.isEmpty()) {
        m_summary.draw(&painter, g.summary.topLeft(), g.summary.width(), Theme::dim());
    }

    // Inside the row's bounds, clear of the separator, over the highlighted background.
    drawFocusRing(&painter, box.adjusted(0, 0, 0, -SeparatorHeight), Theme::surface(),
                  [](const QRectF &ring) {
                      QPainterPath path;
                      path.addRect(ring);
                      return path;
                  });
}

void RowBase::resizeEvent(QResizeEvent *event)
{
    PlainButton::resizeEvent(event);
    placeChildren();
}
