#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <Qt>
#include <memory>

class QPainter;
class QPointF;
class QRectF;
class QTextLayout;

//! One line of text set in a font at exactly the font's size, fractional sizes included (QFont
//! rounds a face to whole pixels when it loads it: 10.5 would draw as 11), with the font's
//! letter spacing. Every text of the views is measured and drawn through it or TextBlock.
class TextLine
{
public:
    TextLine() = default;
    TextLine(const QString &text, const QFont &font);

    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }

    //! The advance width, trailing spaces included.
    qreal width() const;
    qreal ascent() const { return ascent(m_font); }
    qreal height() const { return height(m_font); }

    //! The face's ascent and line height (ascent and descent) at the font's exact size.
    static qreal ascent(const QFont &font);
    static qreal height(const QFont &font);

    //! Draws the line with the left end of its baseline at baselineLeft.
    void draw(QPainter *painter, const QPointF &baselineLeft, const QColor &color) const;
    //! Draws the line in box: left, right or centred as alignment says, centred vertically.
    void draw(QPainter *painter, const QRectF &box, Qt::Alignment alignment,
              const QColor &color) const;

private:
    QString m_text;
    QFont m_font;
    // Laid out once; shared by copies (a layout cannot be copied).
    std::shared_ptr<QTextLayout> m_layout;
};
