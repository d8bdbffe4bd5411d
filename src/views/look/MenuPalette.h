#pragma once

#include <QPalette>

//! The dark look of every pull-down menu of the views, made from a menu's own palette.
//! Informational entries are disabled actions: they read in the muted colour, not faded out of
//! sight.
QPalette menuPalette(QPalette palette);

class QMenu;

//! Gives menu (and the menus under it, which take its palette) the dark look: the palette
//! above, and check boxes and radio marks drawn to show on the dark ground, checked or not
//! (the desktop's style draws an unchecked box darker than the menu, out of sight).
void useMenuLook(QMenu *menu);
