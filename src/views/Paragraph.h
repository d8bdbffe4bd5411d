#pragma once

#include "TextBlock.h"

#include <QColor>
#include <QWidget>

//! A paragraph of plain text in one colour that wraps onto as many lines as its width needs,
//! with extra space between the lines, leading-aligned. Its height follows its width; it is never
//! cut. Set at the font's exact size (a QLabel would draw 11.5 as 12); a one-word paragraph
//! serves as a label.
class Paragraph : public QWidget
{
    Q_OBJECT

public:
    Paragraph(const QString &text, const QFont &font, const QColor &color, qreal extraLineSpacing,
              QWidget *parent = nullptr);

    const TextBlock &block() const { return m_block; }
    QString text() const { return m_block.text(); }
    //! Replaces the text; the layout learns of the new size.
    void setText(const QString &text);
    QColor color() const { return m_color; }
    //! The lines as drawn at the current width.
    QStringList lines() const { return m_block.lines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextBlock m_block;
    QColor m_color;
    qreal m_extraLineSpacing;
};
