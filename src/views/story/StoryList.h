#pragma once

#include "views/Mode.h"

#include "service/Records.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <chrono>

class BrowserOpener;
class Clock;
class FeedStore;
class PausedBar;
class QScrollBar;
class QVBoxLayout;
class RowBase;
class RovingFocus;

//! The feed's stories, one row each in the store's order (full rows in the popup, compact ones
//! in the floating feed), with the paused bar above them while the service's pause lasts. Keeps
//! a 30-second clock while it shows (none while hidden; it ticks at each show): each tick moves the
//! rows' "now" (their times and fresh marks) and removes a paused bar whose pause has ended. Rows
//! are kept by story id and reused, so a tick or a page that adds one story touches only what
//! changed.
class StoryList : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds TickEvery{30};
    //! Space around the paused bar.
    static constexpr int MenuBarPadding = 12;
    static constexpr int OverlayBarPadding = 8;
    //! The scroll indicator's width.
    static constexpr int IndicatorWidth = 8;

    StoryList(FeedStore *store, Mode mode, Clock *clock, BrowserOpener *opener,
              QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    //! The date of the last tick (the build for the first).
    const QDateTime &now() const { return m_now; }
    //! The rows, top to bottom.
    const QList<RowBase *> &rows() const { return m_rows; }
    //! Scrolls to the top and gives the top story the focus (the list opens anew).
    void showTop(Qt::FocusReason reason);
    //! The stories as one Tab stop.
    RovingFocus *roving() const { return m_roving; }
    //! The paused bar, while one shows.
    PausedBar *pausedBar() const { return m_bar; }
    //! The scroll indicator: laid over the rows' right edge, so that the rows keep their width
    //! (and their heights) whether the list scrolls or not. It moves the list's own scroll bar.
    QScrollBar *indicator() const { return m_indicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick(const QDateTime &now);
    void syncRows();
    void syncPausedBar();
    RowBase *makeRow(const FeedItem &item);

    FeedStore *m_store;
    Mode m_mode;
    Clock *m_clock;
    BrowserOpener *m_opener;
    QDateTime m_now;
    QWidget *m_content;
    QVBoxLayout *m_stack;
    QWidget *m_barBox = nullptr;
    PausedBar *m_bar = nullptr;
    QList<RowBase *> m_rows;
    QScrollBar *m_indicator;
    RovingFocus *m_roving;
};
