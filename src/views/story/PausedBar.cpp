/*
 * Paints a pause symbol and a countdown on a capsule, beside a child button that opens the pricing
 * page. Each tick turns the given time into a text and keeps it in m_text, from which both the
 * size hint and the painting work. A tick that leaves the text as it was costs no repaint. The
 * symbol and the text are painted while the button is placed on resize, so the size hint, the
 * resize and the paint code must agree on the same paddings.
 */
#include "PausedBar.h"

#include "ShownTicker.h"
#include "views/SitePages.h"
#include "views/controls/CapsuleButton.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/Capsule.h"
#include "views/look/Fonts.h"
#include "views/look/Symbols.h"
#include "views/look/Theme.h"
#include "views/text/TabularText.h"

#include "service/Clock.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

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
    // Also catches an end already past, where the difference is negative.
    if (seconds < 1) {
        seconds = 0;
    }
    // Minutes are not carried into hours: 3725 seconds give 62:05, and 65 give 1:05.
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
    // Fills m_text at once, so a size hint asked for before the ticker first fires already has the
    // text to measure.
    tick(m_clock->now());
    new ShownTicker(this, m_clock, TickEvery, [this](const QDateTime &now) { tick(now); });
}

void PausedBar::tick(const QDateTime &now)
{
    const QString text = countdown(m_until, now);
    if (text == m_text) {
        return;
    }
    // Comparing lengths is enough, since countdownWidth() measures every digit as 0: going from
    // 10:00 to 9:59 changes the width, from 9:59 to 9:58 does not.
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
    // Rounding down keeps the gap at the right edge from falling below PaddingRight.
    m_button->setGeometry(int(std::floor(width() - PaddingRight - button.width())),
                          (height() - button.height()) / 2, button.width(), button.height());
}

void PausedBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    Capsule::fill(&painter, box, Theme::secondary());

    const QRectF inner = box.adjusted(PaddingLeft, PaddingY, -PaddingRight, -PaddingY);
    Symbols::draw(&painter, QStringLiteral("pause.circle"),
                  QRectF(inner.left(), inner.center().y() - SymbolSide / 2, SymbolSide, SymbolSide),
                  Theme::amber());

    // This box runs on beneath the button; the text stays clear of it only while the bar is at
    // least as wide as its size hint.
    countdownText().draw(&painter, inner.adjusted(SymbolSide + Spacing, 0, 0, 0), m_text,
                         Theme::text());
}
