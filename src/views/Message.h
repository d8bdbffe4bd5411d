#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class CapsuleButton;
class TextLabel;

//! Fills an empty body: a title, a line of text when there is one, and an action button when
//! there are both a label and an action, centred in all the space it is given.
class Message : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Padding = 28;
    static constexpr int Spacing = 8;
    //! Extra space above the button.
    static constexpr int ButtonGap = 6;
    static constexpr qreal TitleSize = 16;
    static constexpr qreal TextSize = 12.5;
    static constexpr qreal ButtonFontSize = 13;
    static constexpr qreal ButtonPaddingX = 16;
    static constexpr qreal ButtonPaddingY = 8;

    Message(const QString &title, const QString &text, std::optional<QString> action,
            std::function<void()> onAction, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    //! The body line; none when the text is empty.
    TextLabel *textLabel() const { return m_text; }
    //! The action button; none unless both a label and an action were given.
    CapsuleButton *actionButton() const { return m_button; }

private:
    TextLabel *m_title = nullptr;
    TextLabel *m_text = nullptr;
    CapsuleButton *m_button = nullptr;
};
