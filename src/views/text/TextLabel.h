#pragma once

#include "WrappedText.h"

//! A label of plain text, its lines centred: the title and the body line of a message, the
//! product's name in the header. It asks to be as wide as its text on one line and may be
//! squeezed to any width, its lines wrapping (inside a word if they must), so that it never
//! holds the panel around it wider.
class TextLabel : public WrappedText
{
    Q_OBJECT

public:
    TextLabel(const QString &text, const QFont &font, const QColor &color,
              QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
