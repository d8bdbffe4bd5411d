/*
 * Shows the store's first item as a single face, or a line of text when there is none, and slides
 * to a new face when the first item's id changes. Store signals lead to sync(), which either
 * rebuilds the face in place or starts a transition; the animation then drives place() until
 * finishTransition() drops the old face. m_current is the face shown or arriving, while m_leaving
 * is set only during a transition.
 */
#include "FoldedStory.h"

#include "CompactRow.h"
#include "ShownTicker.h"
#include "views/look/Fonts.h"
#include "views/look/Spring.h"
#include "views/look/Theme.h"
#include "views/text/TextLabel.h"

#include "feed/FeedStore.h"
#include "service/Clock.h"

#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

QString FoldedStory::emptyText(bool needsSignIn)
{
    return needsSignIn ? QStringLiteral("Sign in to see your stocks")
                       : QStringLiteral("Waiting for the next story");
}

FoldedStory::FoldedStory(FeedStore *store, Clock *clock, BrowserOpener *opener, QWidget *parent)
    : QWidget(parent), m_store(store), m_clock(clock), m_opener(opener), m_now(clock->now()),
      m_transition(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    // FoldedSpring settles in about 0.707 s, so the animation lasts 707 ms. The curve expects
    // exactly this duration, as it maps progress 0 to 1 onto the settling time.
    m_transition->setDuration(int(std::lround(FoldedSpring.settlingTime() * 1000)));
    m_transition->setEasingCurve(foldedSpringCurve());
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { place(value.toReal()); });
    connect(m_transition, &QVariantAnimation::finished, this, &FoldedStory::finishTransition);

    connect(m_store, &FeedStore::itemsChanged, this, &FoldedStory::sync);
    connect(m_store, &FeedStore::needsSignInChanged, this, &FoldedStory::sync);

    // The id is recorded before any signal is handled, so the first face appears in place without
    // a transition.
    m_shownId =
        m_store->items().isEmpty() ? std::nullopt : std::optional(m_store->items().first().id);
    m_current = makeFace();
    place(1);
    new ShownTicker(this, m_clock, TickEvery, [this](const QDateTime &now) { tick(now); });
}

void FoldedStory::tick(const QDateTime &now)
{
    // Kept even while the placeholder shows, because the next row is built with this time.
    m_now = now;
    if (CompactRow *shown = row()) {
        shown->setNow(now);
    }
}

CompactRow *FoldedStory::row() const
{
    return qobject_cast<CompactRow *>(m_current);
}

QString FoldedStory::text() const
{
    // Empty while a story is shown; only the placeholder has a text.
    return m_label && !row() ? m_label->text() : QString();
}

// Makes the face for the store's present state. The caller has to store it in m_current and place
// it. m_label follows the newest face and is cleared for a story, so it does not point into a
// placeholder that is about to be deleted.
QWidget *FoldedStory::makeFace()
{
    const QList<FeedItem> &items = m_store->items();
    QWidget *face = nullptr;
    if (!items.isEmpty()) {
        face = new CompactRow(items.first(), m_store, m_now, m_opener, this);
        m_label = nullptr;
    } else {
        face = new QWidget(this);
        auto *stack = new QVBoxLayout(face);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->addStretch(1);
        m_label = new TextLabel(emptyText(m_store->needsSignIn()),
                                Fonts::sans(TextSize, QFont::Normal), Theme::dim(), face);
        stack->addWidget(m_label);
        stack->addStretch(1);
    }
    // A child added to a widget that is already visible stays hidden until it is shown.
    face->show();
    return face;
}

void FoldedStory::sync()
{
    const QList<FeedItem> &items = m_store->items();
    const std::optional<qint64> id =
        items.isEmpty() ? std::nullopt : std::optional(items.first().id);
    if (id == m_shownId) {
        // The same story (or still none): only what it shows may have changed.
        const bool stale = row() ? !(row()->item() == items.first())
                                 : m_label && m_label->text() != emptyText(m_store->needsSignIn());
        // The replacement takes over at the current progress, so a running slide goes on without a
        // jump.
        if (stale) {
            delete m_current;
            m_current = makeFace();
            place(m_transition->state() == QAbstractAnimation::Running
                      ? m_transition->currentValue().toReal()
                      : 1);
        }
        return;
    }
    // One change at a time: a change still moving ends where it was going.
    if (m_transition->state() == QAbstractAnimation::Running) {
        // stop() does not emit finished(), so the clean-up is called by hand. Without it,
        // m_leaving would be overwritten below and the old face would stay as a child.
        m_transition->stop();
        finishTransition();
    }
    m_shownId = id;
    m_leaving = m_current;
    m_current = makeFace();
    // Puts the new face above the view before the first animation step.
    place(0);
    m_transition->start();
}

void FoldedStory::finishTransition()
{
    delete m_leaving;
    m_leaving = nullptr;
    place(1);
}

// With a height of 80 and progress 0.25, the new face is at -60 and the old one at 20. The spring
// can pass 1 briefly, which carries both a little too far before they settle.
void FoldedStory::place(qreal progress)
{
    // Push from the top: the new face comes down from above the view, the old one goes down
    // past its bottom, both by the view's height.
    const int w = width();
    const int h = height();
    auto faceHeight = [w, h](QWidget *face) {
        // A story takes the height its text needs at this width; the placeholder fills the view so
        // that its stretches centre the label.
        return qobject_cast<CompactRow *>(face) ? face->heightForWidth(w) : h;
    };
    if (m_current) {
        const int top = int(std::lround(-h * (1 - progress)));
        m_current->setGeometry(0, top, w, faceHeight(m_current));
    }
    if (m_leaving) {
        const int top = int(std::lround(h * progress));
        m_leaving->setGeometry(0, top, w, faceHeight(m_leaving));
    }
}

void FoldedStory::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Lays the faces out for the new size at the point the slide has reached, or at rest.
    place(m_transition->state() == QAbstractAnimation::Running
              ? m_transition->currentValue().toReal()
              : 1);
}
