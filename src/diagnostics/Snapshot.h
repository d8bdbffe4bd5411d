#pragma once

class Clock;
class FeedViewFactory;
class PanelSwitch;

//! With "MORVANTIDE_SNAPSHOT" set to a directory, renders the feed view as the popup shows it
//! ("menu.png", 420 × 580 points) and as the floating panel shows it ("overlay.png", 340 × 360,
//! or 340 × 96 when the panel is folded, clipped to the card's rounded corners) to PNG files at
//! the screen's device-pixel ratio, then quits the application. "MORVANTIDE_SNAPSHOT_TABS" adds
//! "menu-following.png" and "menu-insiderBuys.png"; "MORVANTIDE_SNAPSHOT_LIVE" clears the
//! service's pause before each picture.
class Snapshot
{
public:
    //! Does nothing unless "MORVANTIDE_SNAPSHOT" is set; else starts the snapshot sequence on
    //! the main thread. The views are built by views, over its store, as the popup and the
    //! panel build theirs; clock paces the waits (about 16.5 seconds, 40.5 with the tabs).
    //! overlay may be null (then never folded).
    static void runIfAsked(const FeedViewFactory *views, PanelSwitch *overlay, Clock *clock);
};
