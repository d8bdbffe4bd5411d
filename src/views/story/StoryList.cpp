#include "StoryList.h"

#include "views/controls/DrawnOrder.h"
#include "views/controls/QuietScrollBar.h"
#include "views/controls/RovingFocus.h"
#include "views/look/AccessibleRoles.h"

#include "CompactRow.h"
#include "PausedBar.h"
#include "Row.h"
#include "ShownTicker.h"
#include "TickerTag.h"

#include "feed/FeedStore.h"
#include "service/Clock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

StoryList::StoryList(FeedStore *store, Mode mode, Clock *clock, BrowserOpener *opener,
                     QWidget *parent)
    : QScrollArea(parent), m_store(store), m_mode(mode), m_clock(clock), m_opener(opener),
      m_now(clock->now()), m_content(new QWidget), m_indicator(new QScrollBar(Qt::Vertical, this)),
      m_roving(new RovingFocus(Qt::Vertical, this))
{
    // The stories are one stop of the Tab key, the top one first; the arrow keys go from story
    // to story. The area around them takes no focus.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    AccessibleRoles::setRole(m_content, QAccessible::List);
    m_content->setAccessibleName(QStringLiteral("Stories"));
    m_roving->onMoved([this](QWidget *row) { ensureWidgetVisible(row, 0, 0); });
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list's own bar stays hidden (it still scrolls for the wheel and the keys); the
    // indicator shows where the list stands.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QuietScrollBar::apply(m_indicator);
    m_indicator->setFocusPolicy(Qt::NoFocus);
    m_indicator->hide();
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this](int min, int max) {
        m_indicator->setRange(min, max);
        m_indicator->setPageStep(verticalScrollBar()->pageStep());
        m_indicator->setVisible(max > min);
        m_indicator->raise();
    });
    connect(bar, &QScrollBar::valueChanged, m_indicator, &QScrollBar::setValue);
    connect(m_indicator, &QScrollBar::valueChanged, bar, &QScrollBar::setValue);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    m_stack->addStretch(1);
    setWidget(m_content);
    // After setWidget, which fills the content otherwise: the feed's background shows through,
    // at the floating feed's opacity.
    m_content->setAutoFillBackground(false);

    connect(m_store, &FeedStore::itemsChanged, this, &StoryList::syncRows);
    connect(m_store, &FeedStore::pausedUntilChanged, this, &StoryList::syncPausedBar);
    syncPausedBar();
    syncRows();
    new ShownTicker(this, m_clock, TickEvery, [this](const QDateTime &now) { tick(now); });
}

void StoryList::tick(const QDateTime &now)
{
    m_now = now;
    for (RowBase *row : std::as_const(m_rows)) {
        row->setNow(now);
    }
    syncPausedBar();
}

RowBase *StoryList::makeRow(const FeedItem &item)
{
    RowBase *row = nullptr;
    if (m_mode == Mode::menu) {
        row = new Row(item, m_store, m_now, m_opener, m_content);
    } else {
        row = new CompactRow(item, m_store, m_now, m_opener, m_content);
    }
    // A row's height follows its width. A fixed vertical policy would cap it at the height for
    // the row's nominal width, which is too short for a title that wraps once more in the
    // narrower floating feed; the closing stretch takes the spare room.
    QSizePolicy policy = row->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    row->setSizePolicy(policy);
    // The ticker tags are reached from their story with the Right and Left arrows, not with Tab;
    // Up and Down go from story to story from them too.
    row->installEventFilter(this);
    for (TickerTag *tag : row->tags()) {
        tag->setFocusPolicy(Qt::ClickFocus);
        tag->installEventFilter(this);
    }
    return row;
}

void StoryList::syncRows()
{
    QHash<qint64, RowBase *> kept;
    for (RowBase *row : std::as_const(m_rows)) {
        kept.insert(row->item().id, row);
    }
    QList<RowBase *> rows;
    rows.reserve(m_store->items().size());
    for (const FeedItem &item : m_store->items()) {
        RowBase *row = kept.take(item.id);
        if (row && !(row->item() == item)) {
            // The service changed the story: a row of its own rather than a patched one.
            kept.insert(item.id, row);
            row = nullptr;
        }
        rows.append(row ? row : makeRow(item));
    }
    if (rows == m_rows) {
        return;
    }
    // A story that leaves with the focus hands it on: to its nearest neighbour that stays (the
    // one after it first), else to the top story, so that the keys still have a story to move
    // from and the focus mark shows where it went.
    RowBase *heir = nullptr;
    Qt::FocusReason heirReason = Qt::OtherFocusReason;
    QWidget *focus = QApplication::focusWidget();
    for (qsizetype at = 0; at < m_rows.size() && focus; ++at) {
        RowBase *leaving = m_rows[at];
        if (rows.contains(leaving) || (leaving != focus && !leaving->isAncestorOf(focus))) {
            continue;
        }
        const auto *button = qobject_cast<const PlainButton *>(focus);
        heirReason =
            button && button->hasKeyboardFocus() ? Qt::TabFocusReason : Qt::OtherFocusReason;
        for (qsizetype distance = 1; distance < m_rows.size() && !heir; ++distance) {
            for (const qsizetype near : {at + distance, at - distance}) {
                RowBase *other = m_rows.value(near);
                if (!heir && other && rows.contains(other)) {
                    heir = other;
                }
            }
        }
        if (!heir) {
            heir = rows.value(0);
        }
        if (!heir) {
            // No story is left: the focus goes on along the window's chain, not nowhere.
            focus->clearFocus();
        }
        break;
    }
    for (RowBase *row : std::as_const(kept)) {
        m_stack->removeWidget(row);
        delete row;
    }
    // Rows go in after the paused bar (when it shows) and before the closing stretch.
    const int first = m_barBox ? 1 : 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        RowBase *row = rows[i];
        const int at = first + int(i);
        if (m_stack->indexOf(row) != at) {
            m_stack->removeWidget(row);
            m_stack->insertWidget(at, row);
        }
        row->show();
    }
    m_rows = rows;
    m_roving->setMembers(QList<QWidget *>(rows.cbegin(), rows.cend()));
    m_roving->setHome(rows.value(0));
    // Tab and a screen reader take the stories in the order they are drawn, the new ones on top.
    DrawnOrder::apply(window());
    if (heir) {
        heir->setFocus(heirReason);
        ensureWidgetVisible(heir, 0, 0);
    }
}

void StoryList::showTop(Qt::FocusReason reason)
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    m_roving->goHome();
    if (RowBase *top = m_rows.value(0)) {
        top->setFocus(reason);
    }
}

void StoryList::syncPausedBar()
{
    const std::optional<QDateTime> &until = m_store->pausedUntil();
    const bool shows = until && *until > m_now;
    if (shows && m_bar && m_bar->until() == *until) {
        return;
    }
    if (m_barBox) {
        m_stack->removeWidget(m_barBox);
        delete m_barBox;
        m_barBox = nullptr;
        m_bar = nullptr;
    }
    if (!shows) {
        return;
    }
    m_barBox = new QWidget(m_content);
    auto *box = new QVBoxLayout(m_barBox);
    const int padding = m_mode == Mode::menu ? MenuBarPadding : OverlayBarPadding;
    box->setContentsMargins(padding, padding, padding, padding);
    m_bar = new PausedBar(*until, m_clock, m_opener, m_barBox);
    box->addWidget(m_bar);
    m_stack->insertWidget(0, m_barBox);
    m_barBox->show();
}

void StoryList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    m_indicator->setGeometry(area.right() + 1 - IndicatorWidth, area.top(), IndicatorWidth,
                             area.height());
    m_indicator->setPageStep(verticalScrollBar()->pageStep());
}

bool StoryList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return QScrollArea::eventFilter(watched, event);
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) {
        return QScrollArea::eventFilter(watched, event);
    }
    // The row itself (its Up and Down are the roving focus's), or the row of a ticker tag.
    auto *tag = qobject_cast<TickerTag *>(watched);
    auto *row = qobject_cast<RowBase *>(tag ? tag->parentWidget() : watched);
    if (!row || !m_rows.contains(row)) {
        return QScrollArea::eventFilter(watched, event);
    }
    QList<QWidget *> stops{row};
    for (TickerTag *shown : row->tags()) {
        if (!shown->isHidden()) {
            stops.append(shown);
        }
    }
    const qsizetype at = stops.indexOf(static_cast<QWidget *>(watched));
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left: {
        const qsizetype next = at + (key->key() == Qt::Key_Right ? 1 : -1);
        if (next >= 0 && next < stops.size()) {
            stops[next]->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (tag) {
            m_roving->move(row, key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        break;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        // A page of stories on: the focus goes to the story a view's height away.
        const int direction = key->key() == Qt::Key_PageDown ? 1 : -1;
        const qsizetype from = m_rows.indexOf(row);
        int covered = 0;
        qsizetype steps = 0;
        for (qsizetype i = from + direction; i >= 0 && i < m_rows.size(); i += direction) {
            covered += m_rows[i]->height();
            ++steps;
            if (covered >= viewport()->height()) {
                break;
            }
        }
        if (steps > 0) {
            m_roving->move(row, int(direction * steps));
        }
        return true;
    }
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}
