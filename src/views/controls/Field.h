#pragma once

#include <QLineEdit>
#include <functional>

//! The text entry of the sign-in form: a borderless line on a rounded surface whose outline
//! turns brand green while it has the focus. Return runs its submit action. A secure field hides
//! what is typed.
class Field : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr qreal FontSize = 14;
    static constexpr qreal PaddingX = 12;
    static constexpr qreal Height = 38;
    static constexpr qreal CornerRadius = 10;
    static constexpr qreal OutlineWidth = 1;
    //! Opacity of the brand-green outline of the focused field.
    static constexpr qreal FocusOutlineOpacity = 0.7;

    //! The outline: brand green at 70 % while focused, the strong border otherwise.
    static QColor outlineOf(bool focused);

    //! placeholder shows in the empty field and names it for assistive technology.
    Field(const QString &placeholder, bool secure, std::function<void()> onSubmit,
          QWidget *parent = nullptr);

    bool isSecure() const { return echoMode() != QLineEdit::Normal; }
    //! The outline as drawn now.
    QColor outline() const { return outlineOf(hasFocus()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
