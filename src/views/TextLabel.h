#pragma once

#include "TextBlock.h"

#include <QColor>
#include <QWidget>

//! A paragraph of plain text that wraps to its width, its lines centred: the title and the body
//! line of a message. Set at the font's exact size (a QLabel would round 12.5 to 13) and never
//! read as markup.
class TextLabel : public QWidget
{
    Q_OBJECT

public:
    TextLabel(const QString &text, const QFont &font, const QColor &color,
              QWidget *parent = nullptr);

    const QString &text() const { return m_block.text(); }
    const QColor &color() const { return m_color; }
    //! The lines as drawn at the label's width.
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
};
