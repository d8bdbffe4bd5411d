#pragma once

#include "TextBlock.h"

#include <QColor>
#include <QWidget>

//! What the painted texts of the views share: plain text in one colour that wraps onto as many
//! lines as its width needs, each line placed as its alignment says, the height following the
//! width. Set at the font's exact size (a QLabel would round 11.5 or 12.5) and never read as
//! markup; read as static text. How wide it asks to be is the subclass's choice.
class WrappedText : public QWidget
{
    Q_OBJECT

public:
    const TextBlock &block() const { return m_block; }
    const QString &text() const { return m_block.text(); }
    const QColor &color() const { return m_color; }
    //! The lines as drawn at the current width.
    QStringList lines() const { return m_block.lines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    //! extraLineSpacing is added between lines; alignment places each line in the width.
    WrappedText(const QString &text, const QFont &font, const QColor &color, qreal extraLineSpacing,
                Qt::Alignment alignment, QWidget *parent);

    //! Replaces the text; the layout learns of the new size.
    void replaceText(const QString &text);
    //! The width of the longest line as the text breaks it, each set on one line.
    qreal oneLineWidth() const;

    void paintEvent(QPaintEvent *event) override;

private:
    TextBlock m_block;
    QColor m_color;
    qreal m_extraLineSpacing;
    Qt::Alignment m_alignment;
};
