#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

class QWidget;

//! Helpers for view tests: render a widget as it shows on screen, keep the picture in the build
//! tree for people to look at, read pixels at logical points, move the pointer in and out.
namespace ViewTesting {

//! Registers the application fonts from the build tree's resource directory (once).
void useAppFonts();

//! The widget, laid out at its current size, drawn over the feed background at ratio. The widget's
//! window is first moved to a screen of that ratio, so that the widget draws as it would there
//! (its devicePixelRatioF() reports the ratio). The view tests run on two offscreen screens, at
//! 2 (the primary) and at 1: see screens.json.
QImage render(QWidget *widget, qreal devicePixelRatio = 2.0);

//! Puts the widget's window on the screen of that device-pixel ratio; aborts the test run when
//! there is none.
void placeOnScreen(QWidget *widget, qreal devicePixelRatio);

//! Writes image to <build>/renders/<name>.png and returns the file's path.
QString save(const QImage &image, const QString &name);

//! The colour at a logical point of an image drawn at a device-pixel ratio.
QColor pixel(const QImage &image, QPointF logicalPoint);

//! A translucent colour laid over an opaque one, as it shows on screen.
QColor over(const QColor &top, const QColor &bottom);

//! Whether two colours differ by at most tolerance in every channel.
bool near(const QColor &a, const QColor &b, int tolerance = 2);

//! Sends the pointer into (or out of) the widget, as the window system does.
void hover(QWidget *widget, bool inside = true);

//! Whether some pixel in a logical area shows ink drawn over base at a coverage of at least
//! minCoverage: thin antialiased strokes (symbols) rarely reach the pure ink colour.
bool inked(const QImage &image, const QRectF &logicalArea, const QColor &base, const QColor &ink,
           qreal minCoverage = 0.6);

//! Counts the paint events a widget receives on screen. A child drawn again draws the part of
//! its parent beneath it too, so a row's count includes its tags' and its logo's. Does not belong
//! to the widget.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget);
    int count() const { return m_count; }
    //! Where those paints drew, in the widget's coordinates.
    const QRegion &region() const { return m_region; }
    void reset()
    {
        m_count = 0;
        m_region = QRegion();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    int m_count = 0;
    QRegion m_region;
};

//! Shows the widget's window and lets it draw, so that what the test does next starts from a
//! screen at rest; false when the window never showed.
bool showAtRest(QWidget *widget);

//! Delivers the drawing asked for so far (the toolkit draws from the event loop, not at once).
void deliverPaints();

} // namespace ViewTesting
