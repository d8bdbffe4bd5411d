#pragma once

#include "TextLine.h"
#include <QColor>

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

class QPainter;
class QPointF;

//! A paragraph of painted text: wrapped at word boundaries (anywhere inside a word too long for
//! a line), at most a given number of lines with the last one cut after a whole character and
//! ended in an ellipsis (never a space before it), and extra space between lines. Set at the
//! font's exact size, letter spacing included, as TextLine sets one line.
class TextBlock
{
public:
    TextBlock() = default;
    //! extraLineSpacing is added between lines, not after the last one. maxLines 0 means no
    //! limit.
    TextBlock(QString text, QFont font, int maxLines, qreal extraLineSpacing);

    const QString &text() const { return m_text; }
    const QFont &font() const { return m_font; }
    bool isEmpty() const { return m_text.isEmpty(); }

    //! The lines as they are drawn at this width.
    QStringList lines(qreal width) const;
    //! The height of those lines: each the font's line height, plus the extra spacing between.
    qreal height(qreal width) const;
    //! The height of one line of this font.
    qreal lineHeight() const;
    //! Draws the lines from topLeft down, each placed in the width as alignment says (left,
    //! centred or right).
    void draw(QPainter *painter, const QPointF &topLeft, qreal width, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft) const;

private:
    QString m_text;
    QFont m_font;
    int m_maxLines = 0;
    qreal m_extraLineSpacing = 0;
    // The last layout, kept because rows ask for it on every paint and every height query.
    mutable qreal m_cachedWidth = -1;
    mutable QStringList m_cachedLines;
    // Those lines shaped for drawing, made at the first paint at that width.
    mutable QList<TextLine> m_cachedShaped;
};
