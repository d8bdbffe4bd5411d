/*
 * Keeps a painted button and its menu in step with the store's tab. A menu choice just calls
 * setTab; the button changes when the store answers with tabChanged, so a tab set from elsewhere
 * takes the same path. handleTabChanged rebuilds m_title, from which both sizeHint and paintEvent
 * take their measures.
 */
#include "TabMenu.h"

#include "views/look/Fonts.h"
#include "views/look/MenuPalette.h"
#include "views/look/Symbols.h"
#include "views/look/Theme.h"

#include "feed/FeedStore.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

TabMenu::TabMenu(FeedStore *store, QWidget *parent)
    : PlainButton({}, parent), m_store(store), m_menu(new QMenu(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Choose the feed"));
    setAction([this] { popUp(); });
    useMenuLook(m_menu);
    // Plain items: the title on the button says which tab is on screen.
    for (const FeedTab tab : FeedTabs::allCases()) {
        QAction *item = m_menu->addAction(FeedTabs::title(tab));
        connect(item, &QAction::triggered, this, [this, tab] { m_store->setTab(tab); });
    }
    connect(m_store, &FeedStore::tabChanged, this, &TabMenu::handleTabChanged);
    // No signal has come yet, so the first title is fetched by hand; sizeHint and paintEvent rely
    // on it.
    handleTabChanged();
}

void TabMenu::popUp()
{
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void TabMenu::handleTabChanged()
{
    m_title = TextLine(FeedTabs::title(m_store->tab()), Fonts::sans(FontSize, QFont::DemiBold));
    setAccessibleName(QStringLiteral("Feed: %1").arg(m_title.text()));
    // The hint follows the title's width and the size policy is fixed, so the layout has to be
    // told to ask again.
    updateGeometry();
    update();
}

QSize TabMenu::sizeHint() const
{
    const qreal width = m_title.width() + MarkSpacing + MarkSide;
    const qreal height = std::max(m_title.height(), MarkSide);
    // Rounded up so nothing is cut: a title 40.3 wide gives 40.3 + 4 + 8 = 52.3, so 53.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void TabMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const QRectF titleBox(box.left(), box.top(), m_title.width(), box.height());
    m_title.draw(&painter, titleBox, Qt::AlignLeft, Theme::text());
    const QRectF markBox(titleBox.right() + MarkSpacing, box.center().y() - MarkSide / 2, MarkSide,
                         MarkSide);
    Symbols::draw(&painter, QStringLiteral("chevron.down"), markBox, Theme::dim());

    drawFocusRing(&painter, box, Qt::transparent, [](const QRectF &ring) {
        QPainterPath path;
        path.addRoundedRect(ring, 4, 4);
        return path;
    });
}
