#pragma once

class QWidget;

//! Puts the widgets under a window in the order they are drawn, top to bottom and left to right
//! along their layouts: the order the Tab key walks and the order a screen reader reads. Widgets
//! made later (a story that arrived, a note shown again) would otherwise come last in both.
namespace DrawnOrder {

//! Orders every widget under root: children in a layout by their place in it (nested layouts
//! in turn); children placed by hand keep their order and their side of the laid-out ones
//! (those lowered beneath them stay beneath, the others stay drawn on top).
void apply(QWidget *root);

} // namespace DrawnOrder
