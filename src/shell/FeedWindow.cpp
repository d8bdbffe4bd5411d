/*
 * Hosts one feed view for the window's whole life and switches between shown and hidden: present()
 * shows, Escape hides, and toggle() picks one of the two.
 */
#include "FeedWindow.h"

#include "views/FeedView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

FeedWindow::FeedWindow(FeedStore *store, OverlayControl *overlay, const FeedViewDeps &deps,
                       QWidget *parent)
    : QWidget(parent), m_view(new FeedView(store, Mode::menu, overlay, deps, this))
{
    setWindowTitle(QStringLiteral("Morvantide"));
    setFixedSize(Width, Height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
}

void FeedWindow::present()
{
    show();
    raise();
    activateWindow();
}

void FeedWindow::toggle()
{
    // Being visible is not enough: a window covered by others or without the keyboard is brought
    // forward instead.
    if (isVisible() && isActiveWindow()) {
        hide();
    } else {
        present();
    }
}

void FeedWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
