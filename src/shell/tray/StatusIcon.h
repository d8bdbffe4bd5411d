#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

//! The tray icon: our bolt, with the unseen count drawn into it. Trays on Linux show icons
//! only, so the count that sits beside the bolt in a menu bar is a badge in the icon's lower
//! right corner here. The bolt is the brand's lime with a dark rim and the badge a red pill with
//! white, equal-width digits and a dark ring, so both read on light and dark panels alike.
namespace StatusIcon {

//! The sizes the icon is drawn at, in pixels: what panels ask for, from 16 to 64.
QList<int> sizes();

//! The badge's fill.
QColor badgeColor();
//! The bolt's fill.
QColor boltColor();

//! The icon as a square of side pixels with count in its badge ("7", "99+"); an empty count
//! draws the bolt alone.
QImage render(const QString &count, int side);

//! The icon at every size of sizes().
QIcon icon(const QString &count);

} // namespace StatusIcon
