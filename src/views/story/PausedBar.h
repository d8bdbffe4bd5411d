#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

class BrowserOpener;
class CapsuleButton;
class Clock;

//! Counts down to the end of a pause the service imposed on a free account and offers the
//! pricing page. Keeps a one-second clock while it shows (none while hidden; it ticks at
//! each show); it stays at 0:00 after the end (its owner removes it).
class PausedBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal PaddingLeft = 12;
    static constexpr qreal PaddingRight = 6;
    static constexpr qreal PaddingY = 6;
    static constexpr qreal Spacing = 8;
    //! The pause symbol's square: the size of a symbol at the default text size.
    static constexpr qreal SymbolSide = 14;
    static constexpr qreal CountdownSize = 12;
    static constexpr qreal ButtonFontSize = 12;
    static constexpr qreal ButtonPaddingX = 10;
    static constexpr qreal ButtonPaddingY = 5;
    static constexpr std::chrono::seconds TickEvery{1};

    //! "Back live in M:SS" for the whole seconds from now to until, truncated toward zero and
    //! never below zero.
    static QString countdown(const QDateTime &until, const QDateTime &now);

    PausedBar(QDateTime until, Clock *clock, BrowserOpener *opener, QWidget *parent = nullptr);

    QDateTime until() const { return m_until; }
    //! The countdown as of the last tick.
    QString text() const { return m_text; }
    CapsuleButton *stayLiveButton() const { return m_button; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void tick(const QDateTime &now);
    qreal countdownWidth() const;

    QDateTime m_until;
    Clock *m_clock;
    CapsuleButton *m_button;
    QString m_text;
};
