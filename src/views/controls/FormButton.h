#pragma once

#include "PlainButton.h"

#include <QColor>
#include <QFont>

//! The wide buttons of the sign-in form: a title, optionally led by a mark, centred on a
//! 38-point rounded rectangle with an outline. The browser sign-in buttons and the form's
//! "Sign in" are drawn this way. A disabled button is drawn faded.
class FormButton : public PlainButton
{
    Q_OBJECT

public:
    static constexpr qreal Height = 38;
    static constexpr qreal CornerRadius = 10;
    static constexpr qreal OutlineWidth = 1;
    //! Between the mark and the title.
    static constexpr qreal MarkSpacing = 7;
    //! The square a symbol of the 14-point system font takes.
    static constexpr qreal SymbolSide = 16;
    //! The drawn "G": the cap height and stroke of a 14-point bold rounded letter.
    static constexpr qreal LetterHeight = 10;
    static constexpr qreal LetterStroke = 2.1;
    //! The least room left and right of the content, for the size hint.
    static constexpr qreal MinimumPaddingX = 12;
    //! Opacity of the whole button while it is disabled.
    static constexpr qreal DisabledOpacity = 0.5;

    //! What leads the title.
    struct Mark
    {
        enum class Kind { None, Symbol, LetterG };
        Kind kind = Kind::None;
        QString symbol; //!< the symbol's name, for Kind::Symbol
    };

    struct Look
    {
        QFont font;
        QColor textColor; //!< the title and the mark
        QColor fill;
        QColor outline; //!< transparent: none visible
    };

    FormButton(const QString &title, const Look &look, Mark mark, std::function<void()> action = {},
               QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    const Mark &mark() const { return m_mark; }
    //! The title; it is also the button's accessible name.
    void setTitle(const QString &title);

    //! Width of the mark with its spacing (0 without a mark).
    qreal markWidth() const;
    //! Width of the mark, its spacing and the title: the row centred on the button.
    qreal contentWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void drawLetterG(QPainter *painter, const QRectF &box) const;

    Look m_look;
    Mark m_mark;
};
