#pragma once

#include <QPalette>

//! The dark look of every pull-down menu of the views, made from a menu's own palette.
//! Informational entries are disabled actions: they read in the muted colour, not faded out of
//! sight.
QPalette menuPalette(QPalette palette);
