/*
 * Gives a menu its dark look in two parts: a palette filled from the Theme colours, and a shared
 * proxy over Fusion that paints the check boxes itself. useMenuLook ties them together, setting
 * the style first and then a palette derived from the one the menu has. The colours of the check
 * boxes come straight from Theme and not from the palette, so a change of look has to be made in
 * both places.
 */
#include "MenuPalette.h"

#include "Theme.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The style the views' menus are drawn in (Fusion, which the dark palette is made for), save
// for the boxes of their checkable entries.
class MenuStyle : public QProxyStyle
{
public:
    // The proxy takes ownership of the Fusion style it is given, so nothing else has to delete it.
    MenuStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Only check boxes drawn for a QMenu are handled here. Other elements, radio marks
        // included, and calls with another widget or none go on to Fusion.
        if (element != PE_IndicatorCheckBox || qobject_cast<const QMenu *>(widget) == nullptr) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Light on the dark menu; dark on the lime of the entry under the pointer.
        const bool selected = option->state.testFlag(State_Selected);
        const bool enabled = option->state.testFlag(State_Enabled);
        const QColor frame =
            selected ? Theme::onBrand() : (enabled ? Theme::text() : Theme::muted());
        const QColor mark =
            selected ? Theme::onBrand() : (enabled ? Theme::brand() : Theme::muted());
        // The inset keeps the one-wide frame inside the rectangle, its centre line on half units.
        // A 13 × 13 rectangle at the origin gives a box from 1.5 to 11.5, so the left edge covers
        // 1 to 2.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(frame, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box, 2, 2);
        // The frame is drawn in either state and the tick only when checked. In that 10-wide box
        // the tick runs from (3.7, 6.7) down to (5.7, 8.7) and up to (9.3, 4.5).
        if (option->state.testFlag(State_On)) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->setPen(QPen(mark, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPath(tick);
        }
        painter->restore();
    }
};

} // namespace

// Works on a copy. Roles not set here, such as the disabled Highlight, keep the value passed in.
QPalette menuPalette(QPalette palette)
{
    // The menus are dark like everything under the feed view.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, Theme::secondary());
        palette.setColor(group, QPalette::Base, Theme::secondary());
        palette.setColor(group, QPalette::Button, Theme::secondary());
        palette.setColor(group, QPalette::WindowText, Theme::text());
        palette.setColor(group, QPalette::Text, Theme::text());
        palette.setColor(group, QPalette::ButtonText, Theme::text());
        palette.setColor(group, QPalette::Highlight, Theme::brand());
        palette.setColor(group, QPalette::HighlightedText, Theme::onBrand());
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::Base, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::Button, Theme::secondary());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::Text, Theme::muted());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::muted());
    // Light equals the ground, so anything a style draws in it for a disabled entry, such as an
    // etched copy of the text, blends in.
    palette.setColor(QPalette::Disabled, QPalette::Light, Theme::secondary());
    return palette;
}

void useMenuLook(QMenu *menu)
{
    // One style for every menu, made at first use and ended with the application.
    static QPointer<QStyle> style;
    // The QPointer becomes null when the application deletes the style, so a dangling pointer is
    // not reused.
    if (style.isNull()) {
        style = new MenuStyle;
        style->setParent(qApp);
    }
    // setStyle does not take ownership, which is why the style has the application as its parent.
    menu->setStyle(style);
    menu->setPalette(menuPalette(menu->palette()));
}
