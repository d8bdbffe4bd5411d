#pragma once

#include <QWidget>

class FeedStore;
class FeedView;
class OverlayControl;
struct FeedViewDeps;

//! The feed in a small window of the popup's size (420 × 600), for desktops where it opens as a
//! window of its own: it hosts the feed view in menu mode, closes on Escape and only hides when
//! closed, so the feed keeps polling and the next opening is instant.
class FeedWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Width = 420;
    static constexpr int Height = 600;

    //! overlay may be null: no floating feed to pin.
    FeedWindow(FeedStore *store, OverlayControl *overlay, const FeedViewDeps &deps,
               QWidget *parent = nullptr);

    FeedView *view() const { return m_view; }
    //! Shows the window (again) in front of the others and gives it the keyboard.
    void present();
    //! As a popup would for the global hotkey: hides the window when it is in front, and
    //! otherwise brings it forward.
    void toggle();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    FeedView *m_view;
};
