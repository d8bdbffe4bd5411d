#include "OverlayController.h"

#include "shell/DesktopArea.h"
#include "views/SharedChoices.h"

#include "OverlayPanel.h"
#include "SnapTarget.h"
#include "WindowDragArea.h"

#include "feed/Prefs.h"
#include "views/FeedView.h"
#include "views/FeedViewFactory.h"
#include "views/OverlayHeader.h"

#include <QApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>

QString OverlayController::frameKey()
{
    return Prefs::overlayFrameKey();
}

OverlayController::OverlayController(const FeedViewFactory *views, Clock *clock,
                                     QSettings *settings, QObject *parent)
    : PanelSwitch(parent), m_views(views), m_clock(clock), m_settings(settings),
      m_folded(Prefs::overlayFolded(*settings)),
      m_expandedHeight(Prefs::overlayExpandedHeight(*settings))
{}

OverlayController::~OverlayController()
{
    // The panel is a top-level window without a parent, so it is deleted here; the QPointer is
    // null if it has gone already.
    delete m_panel;
}

OverlayPanel *OverlayController::panel() const
{
    return m_panel;
}

FeedView *OverlayController::feedView() const
{
    return m_panel ? qobject_cast<FeedView *>(m_panel->content()) : nullptr;
}

void OverlayController::show()
{
    // Without a compositing manager a translucent panel shows black, not what is behind it.
    SharedChoices::instance()->setTranslucency(OverlayPanel::compositorRuns());
    if (!m_panel) {
        buildPanel();
    }
    m_panel->show();
    m_panel->raise();
    setVisible(true);
    Prefs::setOverlayVisible(*m_settings, true);
}

void OverlayController::showWithKeyboard()
{
    // A popup holds the keyboard while it shows: it closes, and the keyboard goes to the panel.
    // (A menu over the popup closes first; one that refuses to close ends the round.)
    for (QWidget *popup = QApplication::activePopupWidget(); popup;) {
        popup->close();
        QWidget *next = QApplication::activePopupWidget();
        popup = next != popup ? next : nullptr;
    }
    show();
    if (auto *view = feedView()) {
        view->focusFirst(Qt::ShortcutFocusReason);
    }
    m_panel->activate();
}

void OverlayController::hide()
{
    if (m_panel) {
        m_panel->hide();
    }
    setVisible(false);
    Prefs::setOverlayVisible(*m_settings, false);
}

void OverlayController::toggleFold()
{
    if (!m_panel) {
        return;
    }
    // Read before the flag flips and only on the way to folded: a folded panel's 96 would
    // otherwise replace the height to unfold to.
    if (!m_folded) {
        setExpandedHeight(m_panel->height());
    }
    setFolded(!m_folded);
    Prefs::setOverlayFolded(*m_settings, m_folded);
    Prefs::setOverlayExpandedHeight(*m_settings, m_expandedHeight);
    applyFold(true);
}

void OverlayController::buildPanel()
{
    auto *panel = new OverlayPanel(m_clock);
    panel->resize(firstWidth, firstHeight);
    panel->setMinimumSize(minWidth, minUnfoldedHeight);

    FeedView *view = m_views->make(Mode::overlay, this);
    view->overlayHeader()->setDragArea(new WindowDragArea);
    panel->setContent(view);

    QScreen *primary = QGuiApplication::primaryScreen();
    if (const std::optional<QRect> saved = Prefs::overlayFrame(*m_settings)) {
        QRect frame = *saved;
        if (primary) {
            QList<SnapTarget::Screen> screens;
            for (QScreen *screen : QGuiApplication::screens()) {
                screens.append({screen->geometry(), DesktopArea::usable(screen)});
            }
            frame = SnapTarget::onScreen(frame, screens, DesktopArea::usable(primary));
        }
        panel->setGeometry(frame);
    } else if (primary) {
        panel->move(SnapTarget::firstOrigin(panel->size(), DesktopArea::usable(primary)));
    }
    panel->setFrameAutosave(m_settings, frameKey());

    m_panel = panel;
    Q_EMIT panelChanged();
    if (m_expandedHeight < minUnfoldedHeight) {
        // Not written to the preferences: only folding and unfolding write it.
        setExpandedHeight(m_folded ? firstHeight : panel->height());
    }
    applyFold(false);
}

void OverlayController::applyFold(bool animate)
{
    if (!m_panel) {
        return;
    }
    // A glide under way ends first, with the limits of the state it was heading for: set
    // after the new loose limits, they would hold the new glide back.
    m_panel->stopGliding();
    // Unfolding gives at least 260 although the user may drag the panel down to 160: a remembered
    // 200 unfolds to 260, a remembered 412.6 to 413.
    const int target =
        m_folded ? foldedHeight : qRound(std::max<qreal>(leastUnfoldedHeight, m_expandedHeight));
    const QRect current = m_panel->geometry();
    // The top edge stays; the panel grows or shrinks downwards.
    const QRect frame(current.topLeft(), QSize(current.width(), target));
    const QSize least(minWidth, m_folded ? foldedHeight : minUnfoldedHeight);
    const QSize most(maxWidth, m_folded ? foldedHeight : maxUnfoldedHeight);
    if (animate && m_panel->isVisible()) {
        // Loose limits while the height glides, the state's own once it got there (or once
        // another glide, a snap after a drop, ended it).
        m_panel->setMinimumSize(minWidth, std::min(current.height(), least.height()));
        // Both ends of the glide must fit the limits. Folding from 360 allows min(360, 96) = 96 up
        // to max(360, 96) = 360; unfolding from 96 allows 96 up to 2000.
        m_panel->setMaximumSize(maxWidth, std::max(current.height(), most.height()));
        QPointer<OverlayPanel> panel = m_panel;
        m_panel->setFrame(frame, true, [panel, least, most] {
            if (panel) {
                panel->setMinimumSize(least);
                panel->setMaximumSize(most);
            }
        });
        return;
    }
    // The limits go first, since setGeometry() is held to them: a folded panel's fixed 96 would
    // stop it from growing.
    m_panel->setMinimumSize(least);
    m_panel->setMaximumSize(most);
    m_panel->setFrame(frame, false);
}

void OverlayController::setVisible(bool visible)
{
    if (visible != m_visible) {
        m_visible = visible;
        Q_EMIT visibleChanged();
    }
}

void OverlayController::setFolded(bool folded)
{
    if (folded != m_folded) {
        m_folded = folded;
        Q_EMIT foldedChanged();
    }
}

void OverlayController::setExpandedHeight(qreal height)
{
    if (height != m_expandedHeight) {
        m_expandedHeight = height;
        Q_EMIT expandedHeightChanged();
    }
}
