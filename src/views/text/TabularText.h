#pragma once

#include <QChar>
#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;

//! Text whose digits all take the advance of the font's widest digit, so that a number that
//! changes (a countdown) keeps its width. The text faces have tabular figures as an OpenType
//! feature, but this toolkit version cannot switch font features on, so each digit is set in a
//! fixed cell.
class TabularText
{
public:
    explicit TabularText(const QFont &font);

    const QFont &font() const { return m_font; }
    //! The advance of one character: the digit cell for a digit, else its own.
    qreal advance(QChar c) const;
    qreal width(const QString &text) const;
    qreal height() const;

    //! Draws text from the left edge of box, centred vertically; digits centred in their cells.
    void draw(QPainter *painter, const QRectF &box, const QString &text, const QColor &color) const;

private:
    QFont m_font;
    qreal m_digitAdvance = 0;
};
