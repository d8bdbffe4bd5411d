#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

//! How assistive technology (a screen reader, through the desktop's accessibility bus) reads the
//! custom-painted views: the role of each, the states the toolkit can't know (a chosen tab, a
//! row scrolled out of sight, an active popup), and the events that tell it what changed.
namespace AccessibleRoles {

//! What a selected page tab's name ends in.
inline const QString SelectedSuffix = QStringLiteral(", selected");

//! Widgets whose class is named className are read with role from now on.
void set(const char *className, QAccessible::Role role);

//! This widget is read with role (set before it is first read, as in its constructor). Buttons
//! keep their press action. A page tab or a list item is selectable; a list item scrolled out of
//! its list's view is off screen; a window is active while it has the keyboard.
void setRole(QWidget *widget, QAccessible::Role role);

//! The selected state of a page tab or a list item, told as it changes. A selected page tab is
//! named with ", selected" after its name: screen readers say no state of a page tab.
void setSelected(QWidget *widget, bool selected);
bool isSelected(const QWidget *widget);

//! Reads the items of menus as what they are: switches as check boxes, choices of a group as
//! radio buttons. Once is enough.
void install();

//! The application's node lists every window that shows, popups included (the toolkit leaves
//! those out). Installed once, before anything is read.
void installApplication();

//! Tells that window just opened with the keyboard: it became the active window, and the focus
//! is on its focus widget. A popup that grabs the keyboard gets neither event from the toolkit.
void announceOpened(QWidget *window);

//! Tells that window has closed: it is no longer the active window.
void announceClosed(QWidget *window);

//! How long after it is asked for an announcement is made, in milliseconds.
constexpr int AnnounceAfter = 400;

//! Says text to the screen reader, as a notification shown in near's window (a screen reader
//! speaks a notification as it shows; it says nothing of other texts that appear), a moment
//! later: after what the same change tells.
void announce(QWidget *near, const QString &text);

} // namespace AccessibleRoles
