#pragma once

#include "views/PanelSwitch.h"

#include <QPointer>

class Clock;
class FeedView;
class FeedViewFactory;
class OverlayPanel;
class QSettings;

//! Owns the floating feed panel and publishes its state to the feed views: whether it shows,
//! whether it is folded to the newest story, and the height it unfolds to. Shown, folded and
//! that height survive a restart through the preferences, the panel's frame through its
//! autosave under "MorvantideOverlay".
class OverlayController : public PanelSwitch
{
    Q_OBJECT

public:
    //! The panel's sizes in points.
    static constexpr int firstWidth = 340;
    static constexpr int firstHeight = 360;
    static constexpr int foldedHeight = 96;
    static constexpr int leastUnfoldedHeight = 260;
    static constexpr int minWidth = 260;
    static constexpr int maxWidth = 900;
    static constexpr int minUnfoldedHeight = 160;
    static constexpr int maxUnfoldedHeight = 2000;

    //! The settings key of the panel's saved frame.
    static QString frameKey();

    //! views builds the panel's feed view; settings hold the preferences and the frame; clock
    //! paces the panel's wait after a move.
    OverlayController(const FeedViewFactory *views, Clock *clock, QSettings *settings,
                      QObject *parent = nullptr);
    ~OverlayController() override;

    bool isVisible() const override { return m_visible; }
    bool isFolded() const override { return m_folded; }
    void show() override;
    void hide() override;
    void toggleFold() override;
    void showWithKeyboard() override;

    //! The panel, once the first show built it.
    OverlayPanel *panel() const;
    //! The feed view on the panel, once built.
    FeedView *feedView() const;
    qreal expandedHeight() const { return m_expandedHeight; }

Q_SIGNALS:
    void panelChanged();
    void expandedHeightChanged();

private:
    void buildPanel();
    void applyFold(bool animate);
    void setVisible(bool visible);
    void setFolded(bool folded);
    void setExpandedHeight(qreal height);

    const FeedViewFactory *m_views;
    Clock *m_clock;
    QSettings *m_settings;
    QPointer<OverlayPanel> m_panel;
    bool m_visible = false;
    bool m_folded = false;
    qreal m_expandedHeight = 0;
};
