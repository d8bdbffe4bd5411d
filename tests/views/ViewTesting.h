#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

class QWidget;

//! Helpers for view tests: render a widget as it shows on screen, keep the picture in the build
//! tree for people to look at, read pixels at logical points, move the pointer in and out.
namespace ViewTesting {

//! Registers the application fonts from the build tree's resource directory (once).
void useAppFonts();

//! The widget, laid out at its current size, drawn over the feed background at ratio.
QImage render(QWidget *widget, qreal devicePixelRatio = 2.0);

//! Writes image to <build>/renders/<name>.png and returns the file's path.
QString save(const QImage &image, const QString &name);

//! The colour at a logical point of an image drawn at a device-pixel ratio.
QColor pixel(const QImage &image, QPointF logicalPoint);

//! Whether two colours differ by at most tolerance in every channel.
bool near(const QColor &a, const QColor &b, int tolerance = 2);

//! Sends the pointer into (or out of) the widget, as the window system does.
void hover(QWidget *widget, bool inside = true);

} // namespace ViewTesting
