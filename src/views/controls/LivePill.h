#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <optional>

class Clock;
class FeedStore;

//! Says whether the feed is live, paused by the service or failing: a coloured dot and a word on
//! a tinted capsule, with the reason in its tooltip. Whether the feed is paused is judged against
//! the clock each time the pill is drawn; the store's changes redraw it.
class LivePill : public QWidget
{
    Q_OBJECT

public:
    //! The pill's metrics at one size.
    struct Metrics
    {
        qreal disc;     //!< diameter of the dot
        qreal fontSize; //!< label size, semibold
        qreal paddingX; //!< left and right
        qreal paddingY; //!< top and bottom
    };
    static constexpr Metrics Full{6, 12, 9, 5};
    static constexpr Metrics Small{5, 10.5, 6, 3};
    //! Between the dot and the label.
    static constexpr qreal Spacing = 5;
    //! Opacity of the state colour behind the content.
    static constexpr qreal FillOpacity = 0.12;

    //! What the pill shows at one moment.
    struct State
    {
        QColor color;
        QString label; //!< empty: the dot alone
        QString tooltip;
        bool paused = false;
        bool operator==(const State &) const = default;
    };

    //! Paused when pausedUntil lies after now (paused wins over an error); else failing when
    //! there is an error; else live, which has no label when small.
    static State stateOf(const std::optional<QString> &error,
                         const std::optional<QDateTime> &pausedUntil, const QDateTime &now,
                         bool small);

    LivePill(FeedStore *store, bool small, Clock *clock, QWidget *parent = nullptr);

    bool isSmall() const { return m_small; }
    //! The state against the clock's current time.
    State state() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const Metrics &metrics() const { return m_small ? Small : Full; }
    QSizeF contentSize(const State &state) const;
    //! Takes a new state: tooltip, accessible name, size.
    void apply(const State &state);
    void handleStoreChanged();

    FeedStore *m_store;
    bool m_small;
    Clock *m_clock;
    State m_shown;
};
