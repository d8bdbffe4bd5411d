/*
 * Gives a scroll bar the feed's look through one style sheet, replacing any set on it before.
 */
#include "QuietScrollBar.h"

#include <QScrollBar>

void QuietScrollBar::apply(QScrollBar *bar)
{
    // The right margin leaves the handle 8 - 2 = 6 pixels wide, so the 3-pixel radius rounds its
    // ends fully.
    bar->setStyleSheet(QStringLiteral(R"(
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px;
                              min-height: 24px; margin: 1px 2px 1px 0; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)"));
}
