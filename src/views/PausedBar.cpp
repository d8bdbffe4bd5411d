#include "PausedBar.h"

#include "AccessibleRoles.h"
#include "CapsuleButton.h"
#include "Fonts.h"
#include "Site.h"
#include "Symbols.h"
#include "Theme.h"

#include "service/Clock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Text whose digits all take the advance of the widest digit, so that a countdown keeps its
// width from one second to the next. The text face has tabular figures as an OpenType feature,
// but this toolkit version cannot switch font features on, so each digit is set in a fixed cell.
class TabularText
{
public:
    explicit TabularText(const QFont &font) : m_font(font), m_metrics(font)
    {
        for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
            m_digitAdvance = std::max(m_digitAdvance, m_metrics.horizontalAdvance(digit));
        }
    }

    qreal advance(QChar c) const
    {
        return c.isDigit() ? m_digitAdvance : m_metrics.horizontalAdvance(c);
    }

    qreal width(const QString &text) const
    {
        qreal width = 0;
        for (QChar c : text) {
            width += advance(c);
        }
        return width;
    }

    qreal height() const { return m_metrics.height(); }

    // Draws text from the left edge of box, centred vertically; digits centred in their cells.
    void draw(QPainter *painter, const QRectF &box, const QString &text) const
    {
        painter->setFont(m_font);
        const qreal baseline =
            box.top() + (box.height() - m_metrics.height()) / 2 + m_metrics.ascent();
        qreal x = box.left();
        for (QChar c : text) {
            const qreal cell = advance(c);
            const qreal own = m_metrics.horizontalAdvance(c);
            painter->drawText(QPointF(x + (cell - own) / 2, baseline), QString(c));
            x += cell;
        }
    }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    qreal m_digitAdvance = 0;
};

// Measured once: the bar asks for it on every size query and every paint.
const TabularText &countdownText()
{
    static const TabularText text(Fonts::sans(PausedBar::CountdownSize, QFont::Medium));
    return text;
}

} // namespace

QString PausedBar::countdown(const QDateTime &until, const QDateTime &now)
{
    // Integer division truncates toward zero; anything under a second left shows as none.
    qint64 seconds = now.msecsTo(until) / 1000;
    if (seconds < 1) {
        seconds = 0;
    }
    return QStringLiteral("Back live in %1:%2")
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

PausedBar::PausedBar(QDateTime until, Clock *clock, BrowserOpener *opener, QWidget *parent)
    : QWidget(parent), m_until(std::move(until)), m_clock(clock)
{
    AccessibleRoles::set("PausedBar", QAccessible::StatusBar);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button = new CapsuleButton(
        QStringLiteral("Stay live"),
        CapsuleButton::plain(Fonts::sans(ButtonFontSize, QFont::DemiBold), Theme::onBrand(),
                             Theme::brand(), ButtonPaddingX, ButtonPaddingY),
        [opener] { openSite(opener, QStringLiteral("pricing")); }, this);
    tick(m_clock->now());
    tickLoop(this, m_clock);
}

QCoro::Task<> PausedBar::tickLoop(QPointer<PausedBar> bar, Clock *clock)
{
    // Holds the bar weakly: the loop ends at the first tick after the bar is gone.
    while (bar) {
        co_await clock->sleep(TickEvery);
        if (!bar) {
            co_return;
        }
        bar->tick(clock->now());
    }
}

void PausedBar::tick(const QDateTime &now)
{
    const QString text = countdown(m_until, now);
    if (text == m_text) {
        return;
    }
    const bool resized = text.size() != m_text.size();
    m_text = text;
    setAccessibleName(text);
    if (resized) {
        updateGeometry();
    }
    update();
}

qreal PausedBar::countdownWidth() const
{
    // The widest text the bar can show at its length of minutes, so the width never jitters.
    QString widest = m_text;
    std::replace_if(
        widest.begin(), widest.end(), [](QChar c) { return c.isDigit(); }, u'0');
    return countdownText().width(widest);
}

QSize PausedBar::sizeHint() const
{
    const QSize button = m_button->sizeHint();
    const qreal width = PaddingLeft + SymbolSide + Spacing + countdownWidth() + Spacing +
                        button.width() + PaddingRight;
    const qreal content = std::max({SymbolSide, countdownText().height(), qreal(button.height())});
    return QSize(int(std::ceil(width)), int(std::ceil(content + 2 * PaddingY)));
}

void PausedBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize button = m_button->sizeHint();
    m_button->setGeometry(int(std::floor(width() - PaddingRight - button.width())),
                          (height() - button.height()) / 2, button.width(), button.height());
}

void PausedBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::secondary());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);

    const QRectF inner = box.adjusted(PaddingLeft, PaddingY, -PaddingRight, -PaddingY);
    Symbols::draw(&painter, QStringLiteral("pause.circle"),
                  QRectF(inner.left(), inner.center().y() - SymbolSide / 2, SymbolSide, SymbolSide),
                  Theme::amber());

    painter.setPen(Theme::text());
    countdownText().draw(&painter, inner.adjusted(SymbolSide + Spacing, 0, 0, 0), m_text);
}
