/*
 * Draws a ticker with an optional coloured percentage after it, and opens the ticker's page on the
 * site when activated. The percentage goes through changeText and changeColor wherever it is
 * measured, drawn, compared or read out, so those uses agree. A new quote arrives through
 * setQuote, which refreshes the accessible name, the size and the picture only when the visible
 * result differs.
 */
#include "TickerTag.h"

#include "Fonts.h"
#include "Site.h"
#include "Theme.h"

#include "service/Config.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>
#include <cstdio>

namespace {

// Outline of the tag while it has keyboard focus (it has no background of its own).
constexpr qreal FocusOutlineWidth = 1;
constexpr qreal FocusOutlineRadius = 3;

} // namespace

// The action captures this, not the arguments: it is built before m_ticker and m_opener are
// initialised and reads them only when it runs. The opener is kept as a plain pointer, so it must
// outlive the tag's use of it.
TickerTag::TickerTag(QString ticker, std::optional<Quote> quote, qreal size, BrowserOpener *opener,
                     QWidget *parent)
    : PlainButton([this] { openSite(m_opener, pagePath(m_ticker)); }, parent),
      m_ticker(std::move(ticker)), m_quote(std::move(quote)), m_size(size), m_opener(opener)
{
    // Keyboard focus only: a pointer click should not leave a focus mark behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(helpText(m_ticker));
    setAccessibleDescription(helpText(m_ticker));
    setText(m_ticker);
    updateAccessibleName();
}

void TickerTag::setQuote(std::optional<Quote> quote)
{
    // Compares what is shown, not the raw numbers: 0.0121 and 0.0123 both read "+1.2%" and cause
    // no repaint. The colour needs its own test, because -0.0 and -0.0001 both read "-0.0%" but
    // only the second takes the down colour. This must run before the move below replaces the old
    // quote.
    const bool same =
        quote.has_value() == m_quote.has_value() &&
        (!quote || (quote->ticker == m_quote->ticker &&
                    changeText(quote->changePct) == changeText(m_quote->changePct) &&
                    changeColor(quote->changePct) == changeColor(m_quote->changePct)));
    m_quote = std::move(quote);
    if (!same) {
        updateAccessibleName();
        updateGeometry();
        update();
    }
}

QString TickerTag::changeText(double changePct)
{
    // The C library's formatting on purpose: Qt's own printf-like formatting spells "not a
    // number" and the sign of negative zero differently.
    char buffer[64];
    // The change is a fraction, so 0.0123 becomes "+1.2%". Output that does not fit the buffer is
    // cut, still terminated.
    std::snprintf(buffer, sizeof buffer, "%+.1f%%", changePct * 100);
    return QString::fromLatin1(buffer);
}

const QColor &TickerTag::changeColor(double changePct)
{
    // Zero, negative zero included, counts as up; "not a number" fails the comparison and takes
    // the down colour.
    return changePct >= 0 ? Theme::up() : Theme::down();
}

QString TickerTag::helpText(const QString &ticker)
{
    return QStringLiteral("Open ") + ticker + QStringLiteral(" on ") + Config::siteDisplayHost();
}

QStringList TickerTag::pagePath(const QString &ticker)
{
    return {QStringLiteral("company"), ticker};
}

QFont TickerTag::tickerFont() const
{
    return Fonts::mono(m_size, QFont::DemiBold);
}

QFont TickerTag::changeFont() const
{
    return Fonts::mono(m_size - ChangeSizeReduction, QFont::Medium);
}

QSize TickerTag::sizeHint() const
{
    const QFontMetricsF tickerMetrics(tickerFont());
    qreal width = tickerMetrics.horizontalAdvance(m_ticker);
    qreal height = tickerMetrics.height();
    if (m_quote) {
        const QFontMetricsF changeMetrics(changeFont());
        // Must match the offsets in paintEvent, which starts the change at the ticker's width plus
        // Spacing.
        width += Spacing + changeMetrics.horizontalAdvance(changeText(m_quote->changePct));
        height = std::max(height, changeMetrics.height());
    }
    return QSize(qCeil(width), qCeil(height));
}

void TickerTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = rect();

    const QFontMetricsF tickerMetrics(tickerFont());
    const qreal tickerWidth = tickerMetrics.horizontalAdvance(m_ticker);
    painter.setFont(tickerFont());
    painter.setPen(Theme::text());
    painter.drawText(QRectF(0, 0, tickerWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_ticker);

    if (m_quote) {
        const QString change = changeText(m_quote->changePct);
        painter.setFont(changeFont());
        painter.setPen(changeColor(m_quote->changePct));
        painter.drawText(
            QRectF(tickerWidth + Spacing, 0, box.width() - tickerWidth - Spacing + 1, box.height()),
            Qt::AlignLeft | Qt::AlignVCenter, change);
    }

    if (hasFocus()) {
        painter.setPen(QPen(Theme::muted(), FocusOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so moving in by half its width, 0.5, keeps the whole outline
        // inside the widget.
        const qreal inset = FocusOutlineWidth / 2;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), FocusOutlineRadius,
                                FocusOutlineRadius);
    }
}

void TickerTag::updateAccessibleName()
{
    setAccessibleName(m_quote ? m_ticker + QLatin1Char(' ') + changeText(m_quote->changePct)
                              : m_ticker);
}
