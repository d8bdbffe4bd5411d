/*
 * Turns the store's error and pause time, read against the clock, into one State of colour, label
 * and tooltip, and paints it as a capsule. m_shown is the state last applied; the size hint,
 * tooltip and accessible texts follow it. Both a store change and a repaint compute the state
 * afresh and apply it only if it differs, so the store and the clock must outlive any repaint.
 */
#include "LivePill.h"

#include "views/look/AccessibleRoles.h"
#include "views/look/Capsule.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLine.h"

#include "feed/FeedStore.h"
#include "service/Clock.h"

#include <QPainter>
#include <cmath>

LivePill::State LivePill::stateOf(const std::optional<QString> &error,
                                  const std::optional<QDateTime> &pausedUntil, const QDateTime &now,
                                  bool small)
{
    State state;
    // The comparison is strict: a pause ending exactly at now is already over. A null or invalid
    // time counts as no pause.
    state.paused = pausedUntil && pausedUntil->isValid() && *pausedUntil > now;
    if (state.paused) {
        state.color = Theme::amber();
        state.label = QStringLiteral("Paused");
    } else if (error) {
        state.color = Theme::down();
        state.label = QStringLiteral("Offline");
    } else {
        state.color = Theme::brand();
        state.label = small ? QString() : QStringLiteral("Live");
    }
    // The order differs from the one above: paused with an error shows the amber "Paused", but its
    // tooltip gives the error text.
    if (error) {
        state.tooltip = *error;
    } else if (state.paused) {
        state.tooltip = QStringLiteral("The free feed is paused for a few minutes");
    } else {
        state.tooltip = QStringLiteral("New stories every few seconds");
    }
    return state;
}

LivePill::LivePill(FeedStore *store, bool small, Clock *clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_small(small), m_clock(clock)
{
    AccessibleRoles::set("LivePill", QAccessible::StaticText);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Any change of the store may be the moment a pause has ended: each one looks again.
    for (auto signal :
         {&FeedStore::tabChanged, &FeedStore::itemsChanged, &FeedStore::quotesChanged,
          &FeedStore::followsChanged, &FeedStore::errorChanged, &FeedStore::loadingChanged,
          &FeedStore::pausedUntilChanged, &FeedStore::arrivedAtChanged, &FeedStore::unseenChanged,
          &FeedStore::logosChanged, &FeedStore::needsSignInChanged, &FeedStore::noFollowsChanged}) {
        connect(m_store, signal, this, &LivePill::handleStoreChanged);
    }
    // Fills m_shown before the first size hint or paint; it needs the store, clock and size set
    // above.
    apply(state());
}

LivePill::State LivePill::state() const
{
    return stateOf(m_store->error(), m_store->pausedUntil(), m_clock->now(), m_small);
}

QSizeF LivePill::contentSize(const State &state) const
{
    const Metrics &m = metrics();
    // Starts from the dot alone. A small live pill has no label, so it measures 5 + 2 * 6 = 17
    // wide and 5 + 2 * 3 = 11 high.
    qreal width = m.disc;
    qreal height = m.disc;
    if (!state.label.isEmpty()) {
        const TextLine text(state.label, Fonts::sans(m.fontSize, QFont::DemiBold));
        width += Spacing + text.width();
        height = std::max(height, text.height());
    }
    return QSizeF(width + 2 * m.paddingX, height + 2 * m.paddingY);
}

QSize LivePill::sizeHint() const
{
    const QSizeF size = contentSize(m_shown);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void LivePill::apply(const State &state)
{
    // Only the label affects the size, so a new colour or tooltip leaves the layout alone.
    const bool resized = state.label != m_shown.label;
    m_shown = state;
    setToolTip(state.tooltip);
    // A screen reader reads the word, or the help text when the small pill shows the dot alone.
    setAccessibleName(state.label.isEmpty() ? state.tooltip : state.label);
    setAccessibleDescription(state.label.isEmpty() ? QString() : state.tooltip);
    if (resized) {
        updateGeometry();
    }
}

void LivePill::handleStoreChanged()
{
    // Most changes of the store (the minute's quotes, a poll) leave the pill as it is: it is
    // drawn again only when it shows something else.
    const State current = state();
    // The tooltip is compared too, so a new error text is taken over even while the label stays
    // "Offline".
    if (!(current == m_shown)) {
        apply(current);
        update();
    }
}

void LivePill::paintEvent(QPaintEvent *)
{
    // Judged now, not when the store last changed: a pause may have run out since.
    const State current = state();
    if (!(current == m_shown)) {
        apply(current);
    }
    const Metrics &m = metrics();
    const QSizeF size = contentSize(current);
    // Centred at its own size, since the widget's rectangle need not match the content, as just
    // after a label change.
    const QRectF box(QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2), size);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Capsule::fill(&painter, box, Theme::withOpacity(current.color, FillOpacity));

    const QRectF inner = box.adjusted(m.paddingX, m.paddingY, -m.paddingX, -m.paddingY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(current.color);
    painter.drawEllipse(QRectF(inner.left(), inner.center().y() - m.disc / 2, m.disc, m.disc));

    if (!current.label.isEmpty()) {
        // In the full pill the text starts 6 + 5 = 11 points right of the dot's left edge.
        const QRectF label = inner.adjusted(m.disc + Spacing, 0, 0, 0);
        TextLine(current.label, Fonts::sans(m.fontSize, QFont::DemiBold))
            .draw(&painter, label, Qt::AlignLeft, current.color);
    }
}
