#pragma once

#include "WrappedText.h"

//! A paragraph of plain text, leading-aligned, with extra space between its lines. It is never
//! cut: never narrower than its widest word, and without a width from its layout it asks for
//! lines of about 320 points. A one-word paragraph serves as a label of a form.
class Paragraph : public WrappedText
{
    Q_OBJECT

public:
    Paragraph(const QString &text, const QFont &font, const QColor &color, qreal extraLineSpacing,
              QWidget *parent = nullptr);

    //! Replaces the text; the layout learns of the new size.
    void setText(const QString &text) { replaceText(text); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
