#pragma once

class Clock;
class QIODevice;

//! With "MORVANTIDE_DEBUG_SNAP" set, shows the floating panel's edge snapping once: 2 seconds
//! after start-up it puts the panel's top-right corner 25 points in from the top-right corner of
//! its screen's usable area, logs "dropped <frame> visible <usable area>", and 1 second later
//! "settled <frame>". Frames are in Qt's screen coordinates.
class SnapDebug
{
public:
    //! Does nothing unless the variable is set; else starts the check on the main thread. clock
    //! paces the waits; the lines go to log, or to standard error when it is null. Nothing is
    //! logged when no floating panel shows on a screen.
    static void runIfAsked(Clock *clock, QIODevice *log = nullptr);
};
