/*
 * Builds the popup's top block and keeps it in step with two things outside it: the store's chosen
 * tab and the floating panel's visibility. Commands go out and looks come back separately: a chip
 * only calls setTab and the pin only calls the panel, while their appearance changes when
 * tabChanged or visibleChanged arrives. The chips sit in a scroll area without bars, between two
 * fades that follow its scroll position. A tab change scrolls the strip only while it is on
 * screen; showActiveChip and focusActiveChip do it for a host that is opening.
 */
#include "MenuHeader.h"

#include "PanelSwitch.h"
#include "SettingsMenu.h"
#include "views/controls/Chip.h"
#include "views/controls/IconButton.h"
#include "views/controls/LivePill.h"
#include "views/controls/RovingFocus.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/BrandMark.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"
#include "views/text/TextLabel.h"

#include "feed/FeedStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

//! Where the strip goes on past its edge: the chips fade into the background there.
class StripFade : public QWidget
{
public:
    // Shared with showActiveChip as its scroll margin, so a wider fade also brings the chosen chip
    // further in.
    static constexpr int Width = 28;

    StripFade(Qt::Edge edge, QWidget *parent) : QWidget(parent), m_edge(edge)
    {
        // Otherwise the fade would take the clicks meant for the chip showing through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const bool right = m_edge == Qt::RightEdge;
        // Runs from the inner side to the outer edge on both sides: clear at 0, solid from 0.7 on.
        // At 28 wide, roughly the outer 8 pixels hide a chip completely.
        QLinearGradient fade(right ? 0 : width(), 0, right ? width() : 0, 0);
        fade.setColorAt(0, Theme::withOpacity(Theme::bg(), 0));
        fade.setColorAt(0.7, Theme::bg());
        fade.setColorAt(1, Theme::bg());
        painter.fillRect(rect(), fade);
    }

private:
    Qt::Edge m_edge;
};

//! The chips' strip: scrolls sideways without scroll bars; a vertical wheel turn scrolls it
//! too, as there is nothing to scroll up or down. Chips past an edge fade out there, so that
//! the strip shows it goes on.
class ChipStrip : public QScrollArea
{
public:
    // The fades are children of the strip, not of the scrolled widget, so they stay at the edges
    // while the chips move. The bar is hidden but still holds position and range; rangeChanged
    // covers a change of size without any scrolling.
    explicit ChipStrip(QWidget *parent)
        : QScrollArea(parent), m_left(new StripFade(Qt::LeftEdge, this)),
          m_right(new StripFade(Qt::RightEdge, this))
    {
        QScrollBar *bar = horizontalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, &ChipStrip::placeFades);
        connect(bar, &QScrollBar::rangeChanged, this, &ChipStrip::placeFades);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class refits the contents first, so placeFades reads a current range. It is
        // called directly because a new height alone need not change the range or the value.
        QScrollArea::resizeEvent(event);
        placeFades();
    }

    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // The stronger axis wins, and a tie goes to the vertical one.
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar *bar = horizontalScrollBar();
        // A usual wheel notch of 120 moves the strip 30 pixels, towards the start when the delta
        // is positive. setValue clamps at both ends.
        bar->setValue(bar->value() - step / 4);
        // Accepted even when the strip is already at its end, so the turn does not go on to a
        // parent widget.
        event->accept();
    }

private:
    void placeFades()
    {
        const QScrollBar *bar = horizontalScrollBar();
        m_left->setGeometry(0, 0, StripFade::Width, height());
        m_right->setGeometry(width() - StripFade::Width, 0, StripFade::Width, height());
        // With a range of 0 to 80, value 0 shows only the right fade, 40 shows both and 80 only
        // the left. When all chips fit, minimum equals maximum and neither shows.
        m_left->setVisible(bar->value() > bar->minimum());
        m_right->setVisible(bar->value() < bar->maximum());
        m_left->raise();
        m_right->raise();
    }

    StripFade *m_left;
    StripFade *m_right;
};

} // namespace

QString MenuHeader::pinHelp(bool overlayVisible)
{
    return overlayVisible ? QStringLiteral("Hide the floating feed")
                          : QStringLiteral("Float the feed over your other windows");
}

QString MenuHeader::pinSymbol(bool overlayVisible)
{
    return overlayVisible ? QStringLiteral("pin.fill") : QStringLiteral("pin");
}

MenuHeader::MenuHeader(FeedStore *store, PanelSwitch *overlay, Clock *clock, LoginItem *loginItem,
                       BrowserOpener *opener, QSettings *settings, QWidget *parent)
    : QWidget(parent), m_store(store), m_overlay(overlay)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(PaddingX, PaddingTop, PaddingX, PaddingBottom);
    stack->setSpacing(RowSpacing);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ItemSpacing);
    row->addWidget(new BrandMark(BrandMarkSize, this), 0, Qt::AlignVCenter);
    QFont nameFont = Fonts::display(NameSize, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, NameTracking);
    m_name = new TextLabel(QStringLiteral("Morvantide"), nameFont, Theme::text(), this);
    m_name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_pill = new LivePill(store, false, clock, this);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    m_pin = new IconButton(pinSymbol(false), false, pinHelp(false), {}, this);
    // Leaves the pin's own look alone; handleOverlayChanged updates it once the panel reports its
    // new visibility.
    m_pin->setAction([this] {
        if (!m_overlay) {
            return;
        }
        if (m_overlay->isVisible()) {
            m_overlay->hide();
        } else if (m_pin->hasKeyboardFocus()) {
            // Pressed from the keyboard: the keys go on in the panel.
            m_overlay->showWithKeyboard();
        } else {
            m_overlay->show();
        }
    });
    row->addWidget(m_pin, 0, Qt::AlignVCenter);
    m_settings = new SettingsMenu(store, overlay, loginItem, opener, settings, this);
    row->addWidget(m_settings, 0, Qt::AlignVCenter);
    stack->addLayout(row);

    m_strip = new ChipStrip(this);
    m_strip->setAccessibleName(QStringLiteral("Feeds"));
    m_strip->setFrameShape(QFrame::NoFrame);
    // A scroll area takes the focus by default, which would add a Tab stop besides the chips.
    m_strip->setFocusPolicy(Qt::NoFocus);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chip row stretches to the strip's width when there is room, and scrolls once its minimum
    // width exceeds it.
    m_strip->setWidgetResizable(true);
    m_strip->viewport()->setAutoFillBackground(false);
    auto *chips = new QWidget;
    chips->setAutoFillBackground(false);
    // A list of page tabs, the chosen feed selected; one stop of the Tab key, the arrows going
    // from chip to chip, Space or Return choosing.
    AccessibleRoles::setRole(chips, QAccessible::PageTabList);
    chips->setAccessibleName(QStringLiteral("Feeds"));
    m_roving = new RovingFocus(Qt::Horizontal, this);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(ChipSpacing);
    // m_chips gets the same order as allCases(); handleTabChanged pairs the two by index.
    for (const FeedTab tab : FeedTabs::allCases()) {
        auto *chip = new Chip(
            FeedTabs::title(tab), false, [this, tab] { m_store->setTab(tab); }, chips);
        AccessibleRoles::setRole(chip, QAccessible::PageTab);
        chip->installEventFilter(this);
        chipRow->addWidget(chip);
        m_chips.append(chip);
    }
    m_roving->setMembers(QList<QWidget *>(m_chips.cbegin(), m_chips.cend()));
    chipRow->addStretch(1);
    m_strip->setWidget(chips);
    // Measured after the chips are in the row, since their height decides it.
    m_strip->setFixedHeight(chips->sizeHint().height());
    stack->addWidget(m_strip);

    if (m_overlay) {
        connect(m_overlay, &PanelSwitch::visibleChanged, this, &MenuHeader::handleOverlayChanged);
    }
    connect(m_store, &FeedStore::tabChanged, this, &MenuHeader::handleTabChanged);
    // Sets the starting state, as no signal has arrived yet. Both need the pin, the chips and
    // m_roving to exist, so they come last.
    handleOverlayChanged();
    handleTabChanged();
}

void MenuHeader::handleOverlayChanged()
{
    const bool visible = m_overlay && m_overlay->isVisible();
    m_pin->setSymbol(pinSymbol(visible));
    m_pin->setActive(visible);
    m_pin->setHelp(pinHelp(visible));
}

void MenuHeader::handleTabChanged()
{
    const QList<FeedTab> &tabs = FeedTabs::allCases();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const bool active = tabs[i] == m_store->tab();
        m_chips[i]->setActive(active);
        AccessibleRoles::setSelected(m_chips[i], active);
        if (active) {
            // Must precede the showActiveChip call below, which scrolls to whatever home()
            // returns.
            m_roving->setHome(m_chips[i]);
            // Chosen where the focus is: the screen reader says which (it says nothing of a
            // focused tab's new state).
            if (m_chips[i]->hasFocus()) {
                AccessibleRoles::announce(this,
                                          FeedTabs::title(tabs[i]) + QStringLiteral(" chosen"));
            }
        }
    }
    // False during construction and while the popup is closed; the new home is kept for the next
    // showActiveChip.
    if (m_strip->isVisible()) {
        showActiveChip();
    }
}

void MenuHeader::showActiveChip()
{
    if (QWidget *active = m_roving->home()) {
        // The chosen tab shows whole, not half under a fade.
        m_strip->ensureWidgetVisible(active, StripFade::Width, 0);
    }
    m_roving->goHome();
}

void MenuHeader::focusActiveChip(Qt::FocusReason reason)
{
    // Scrolling first leaves the chip clear of the fades; the FocusIn that setFocus causes then
    // finds it in view and eventFilter has nothing to move.
    showActiveChip();
    if (QWidget *active = m_roving->home()) {
        active->setFocus(reason);
    }
}

bool MenuHeader::eventFilter(QObject *watched, QEvent *event)
{
    // A chip reached with the keyboard scrolls into view.
    if (event->type() == QEvent::FocusIn) {
        if (auto *chip = qobject_cast<Chip *>(watched)) {
            m_strip->ensureWidgetVisible(chip, 0, 0);
        }
    }
    // The event is only observed, not consumed, so the chip still handles its own focus change.
    return QWidget::eventFilter(watched, event);
}

void MenuHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The bottom pixel row lies within PaddingBottom, where no child covers it.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::hairline());
}
