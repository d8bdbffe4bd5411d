#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class BrowserOpener;
class Clock;
class CompactRow;
class FeedStore;
class QVariantAnimation;
class TextLabel;

//! The folded floating feed: the newest story alone as a compact row, or a line saying why there
//! is none. A newer story slides in from the top and pushes the old one out at the bottom, on a
//! spring; the view clips both to its bounds. Keeps a 30-second clock while it
//! shows (none while hidden; it ticks at each show), which moves the row's "now".
class FoldedStory : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds TickEvery{30};
    static constexpr qreal TextSize = 12;

    static QString emptyText(bool needsSignIn);

    FoldedStory(FeedStore *store, Clock *clock, BrowserOpener *opener, QWidget *parent = nullptr);

    //! The date of the last tick (the build for the first).
    const QDateTime &now() const { return m_now; }
    //! The row of the newest story; none while the text shows.
    CompactRow *row() const;
    //! The text shown instead of a story; empty while a row shows.
    QString text() const;
    //! The face on its way out during a change, else none.
    QWidget *leavingFace() const { return m_leaving; }
    QWidget *currentFace() const { return m_current; }
    //! The change under way (its value runs from 0 to 1 along the spring); stopped when none.
    QVariantAnimation *transition() const { return m_transition; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void tick(const QDateTime &now);
    void sync();
    QWidget *makeFace();
    void place(qreal progress);
    void finishTransition();

    FeedStore *m_store;
    Clock *m_clock;
    BrowserOpener *m_opener;
    QDateTime m_now;
    //! What the current face shows: the story's id, or none for the text.
    std::optional<qint64> m_shownId;
    QWidget *m_current = nullptr;
    QWidget *m_leaving = nullptr;
    TextLabel *m_label = nullptr;
    QVariantAnimation *m_transition;
};
