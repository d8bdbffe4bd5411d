#pragma once

class QScrollBar;

//! The feed's thin, quiet vertical scroll bar: 8 points wide, a translucent white handle, no
//! arrows, on a transparent track, so every scrolling part of the dark feed looks the same.
namespace QuietScrollBar {

void apply(QScrollBar *bar);

} // namespace QuietScrollBar
