#include "TickerTag.h"

#include "views/look/AccessibleRoles.h"

#include "views/SitePages.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLine.h"

#include "service/Config.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QtMath>
#include <charconv>

namespace {

// Corner radius of the focus ring around the tag (it has no background of its own).
constexpr qreal FocusRingRadius = 3;

} // namespace

TickerTag::TickerTag(QString ticker, std::optional<Quote> quote, qreal size, BrowserOpener *opener,
                     QWidget *parent)
    : PlainButton([this] { openSite(m_opener, pagePath(m_ticker)); }, parent),
      m_ticker(std::move(ticker)), m_quote(std::move(quote)), m_size(size), m_opener(opener)
{
    // Read as a button that is not showing while its story is below the fold (set before
    // anything is told of the tag, which reads it).
    AccessibleRoles::setRole(this, QAccessible::Button);
    // Keyboard focus only: a pointer click should not leave a focus mark behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The ticker is the service's text: a tooltip takes text that looks like markup as markup
    // (an image, say). Such a text is made rich text on purpose, escaped, so it shows as
    // written.
    const QString help = helpText(m_ticker);
    setToolTip(Qt::mightBeRichText(help)
                   ? QStringLiteral("<qt>") + help.toHtmlEscaped() + QStringLiteral("</qt>")
                   : help);
    setAccessibleDescription(helpText(m_ticker));
    setText(m_ticker);
    updateAccessibleName();
}

bool TickerTag::setQuote(std::optional<Quote> quote)
{
    const bool same =
        quote.has_value() == m_quote.has_value() &&
        (!quote || (quote->ticker == m_quote->ticker &&
                    changeText(quote->changePct) == changeText(m_quote->changePct) &&
                    changeColor(quote->changePct) == changeColor(m_quote->changePct)));
    m_quote = std::move(quote);
    if (!same) {
        m_changeLine.reset();
        updateAccessibleName();
        updateGeometry();
        update();
    }
    return !same;
}

QString TickerTag::changeText(double changePct)
{
    // What C's "%+.1f%%" prints in the C locale, in every locale: the C library's printf would
    // follow the user's number format ("+1,2%"). to_chars rounds as printf does, keeps the sign
    // of a value that rounds to zero ("-0.0") and spells not-a-number "nan" ("-nan" when the
    // sign bit is set); the explicit plus sign is the format's.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, changePct * 100, std::chars_format::fixed, 1);
    const QString number =
        error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QStringLiteral("nan");
    return (number.startsWith(QLatin1Char('-')) ? number : QLatin1Char('+') + number) +
           QLatin1Char('%');
}

const QColor &TickerTag::changeColor(double changePct)
{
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

const TextLine &TickerTag::tickerLine() const
{
    if (!m_tickerLine) {
        m_tickerLine.emplace(m_ticker, tickerFont());
    }
    return *m_tickerLine;
}

const TextLine &TickerTag::changeLine() const
{
    if (!m_changeLine) {
        m_changeLine.emplace(m_quote ? changeText(m_quote->changePct) : QString(), changeFont());
    }
    return *m_changeLine;
}

QSize TickerTag::sizeHint() const
{
    const TextLine &ticker = tickerLine();
    qreal width = ticker.width();
    qreal height = ticker.height();
    if (m_quote) {
        const TextLine &change = changeLine();
        width += Spacing + change.width();
        height = std::max(height, change.height());
    }
    return QSize(qCeil(width), qCeil(height));
}

void TickerTag::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();

    const TextLine &ticker = tickerLine();
    ticker.draw(&painter, box, Qt::AlignLeft, Theme::text());
    if (m_quote) {
        const TextLine &change = changeLine();
        change.draw(&painter, box.adjusted(ticker.width() + Spacing, 0, 0, 0), Qt::AlignLeft,
                    changeColor(m_quote->changePct));
    }

    drawFocusRing(&painter, box, Theme::surface(), [](const QRectF &ring) {
        QPainterPath shape;
        shape.addRoundedRect(ring, FocusRingRadius, FocusRingRadius);
        return shape;
    });
}

void TickerTag::updateAccessibleName()
{
    setAccessibleName(m_quote ? m_ticker + QLatin1Char(' ') + changeText(m_quote->changePct)
                              : m_ticker);
}
