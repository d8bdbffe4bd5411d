/*
 * Builds the whole message once, in the constructor, as a vertical stack in which only the title
 * is there every time; nothing here changes it afterwards.
 */
#include "Message.h"

#include "views/controls/CapsuleButton.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLabel.h"

#include <QVBoxLayout>

Message::Message(const QString &title, const QString &text, std::optional<QString> action,
                 std::function<void()> onAction, QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Padding, Padding, Padding, Padding);
    stack->setSpacing(Spacing);
    // Stretches above and below centre the stack vertically; the lines centre themselves.
    stack->addStretch(1);

    m_title = new TextLabel(title, Fonts::display(TitleSize, QFont::DemiBold), Theme::text(), this);
    stack->addWidget(m_title);

    // An empty text adds no label at all, so it leaves no gap in the stack and m_text stays null.
    if (!text.isEmpty()) {
        m_text = new TextLabel(text, Fonts::sans(TextSize, QFont::Normal), Theme::muted(), this);
        stack->addWidget(m_text);
    }

    if (action && onAction) {
        m_button = new CapsuleButton(
            *action,
            CapsuleButton::plain(Fonts::sans(ButtonFontSize, QFont::DemiBold), Theme::onBrand(),
                                 Theme::brand(), ButtonPaddingX, ButtonPaddingY),
            std::move(onAction), this);
        // This comes on top of the stack's own spacing: 8 + 6 puts the button 14 below the line
        // above it.
        stack->addSpacing(ButtonGap);
        stack->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    stack->addStretch(1);
}
