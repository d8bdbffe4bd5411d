/*
 * Lays the floating feed's controls out in one row and ties the last two to the panel. Their
 * presses go to the PanelSwitch; the fold button changes its look only when the panel reports back
 * through foldedChanged, so it follows the panel's state and not the click. The settings button
 * follows SharedChoices in the same way. The drag area stays outside the row's layout and is sized
 * by hand.
 */
#include "OverlayHeader.h"

#include "PanelSwitch.h"
#include "SettingsMenu.h"
#include "SharedChoices.h"
#include "views/controls/HeaderButton.h"
#include "views/controls/LivePill.h"
#include "views/controls/TabMenu.h"
#include "views/look/BrandMark.h"
#include "views/look/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

// The chevron points the way a press will take the panel: down to open a folded one, up to fold
// it.
QString OverlayHeader::foldSymbol(bool folded)
{
    return folded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up");
}

QString OverlayHeader::foldHelp(bool folded)
{
    return folded ? QStringLiteral("Show the full list")
                  : QStringLiteral("Fold to the newest story");
}

OverlayHeader::OverlayHeader(FeedStore *store, PanelSwitch *overlay, Clock *clock,
                             SettingsMenu *settings, QWidget *parent)
    : QWidget(parent), m_overlay(overlay), m_settings(settings)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(PaddingX, PaddingY, PaddingX, PaddingY);
    row->setSpacing(Spacing);
    row->addWidget(new BrandMark(BrandMarkSize, this), 0, Qt::AlignVCenter);
    m_tabMenu = new TabMenu(store, this);
    row->addWidget(m_tabMenu, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_pill = new LivePill(store, true, clock, this);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    if (m_settings) {
        // Without a tray the panel is the only window: the settings (sign out, quit, alerts)
        // must be reachable from it.
        m_settings->setParent(this);
        m_settings->setButtonSize(HeaderButton::Side, HeaderButton::SymbolSide);
        row->addWidget(m_settings, 0, Qt::AlignVCenter);
        // The signal below reports later changes only, so the first state is read here.
        m_settings->setVisible(!SharedChoices::instance()->iconShown());
        // With m_settings as the context, the connection ends when the menu is destroyed, so the
        // lambda cannot reach a dead one.
        connect(SharedChoices::instance(), &SharedChoices::iconShownChanged, m_settings,
                [this](bool shown) { m_settings->setVisible(!shown); });
    }
    m_fold = new HeaderButton(
        foldSymbol(false), foldHelp(false),
        [this] {
            if (m_overlay) {
                m_overlay->toggleFold();
            }
        },
        this);
    row->addWidget(m_fold, 0, Qt::AlignVCenter);
    m_close = new HeaderButton(
        QStringLiteral("xmark"), QStringLiteral("Hide the floating feed"),
        [this] {
            if (m_overlay) {
                m_overlay->hide();
            }
        },
        this);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    if (m_overlay) {
        connect(m_overlay, &PanelSwitch::foldedChanged, this, &OverlayHeader::handleFoldedChanged);
    }
    // Picks up a panel that is already folded when the header is built.
    handleFoldedChanged();
}

void OverlayHeader::handleFoldedChanged()
{
    const bool folded = m_overlay && m_overlay->isFolded();
    m_fold->setSymbol(foldSymbol(folded));
    m_fold->setHelp(foldHelp(folded));
}

// Null removes the current area; passing the same one again keeps it.
void OverlayHeader::setDragArea(QWidget *area)
{
    if (m_dragArea && m_dragArea != area) {
        m_dragArea->deleteLater();
    }
    m_dragArea = area;
    if (area) {
        // setParent() hides the area, so show() has to come after it.
        area->setParent(this);
        area->setGeometry(rect());
        area->lower();
        area->show();
    }
}

void OverlayHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_dragArea) {
        m_dragArea->setGeometry(rect());
    }
}

void OverlayHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::hairline());
}
