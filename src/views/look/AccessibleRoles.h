#pragma once

#include <QAccessible>

//! The role under which assistive technology reads a custom-painted view that is no button
//! (a status line, a piece of text).
namespace AccessibleRoles {

//! Widgets whose class is named className are read with role from now on.
void set(const char *className, QAccessible::Role role);

} // namespace AccessibleRoles
