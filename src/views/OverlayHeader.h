#pragma once

#include <QPointer>
#include <QWidget>

class Clock;
class FeedStore;
class HeaderButton;
class LivePill;
class PanelSwitch;
class SettingsMenu;
class TabMenu;

//! The floating feed's header: the brand, the tab menu, the small live pill, the settings menu
//! while no tray shows the icon (whose popup has it otherwise), and the fold and close buttons. The
//! panel puts its drag area behind it (setDragArea), so that dragging the header moves the panel
//! while the controls keep their clicks.
class OverlayHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PaddingX = 10;
    static constexpr int PaddingY = 8;
    static constexpr int Spacing = 7;
    static constexpr qreal BrandMarkSize = 16;

    static QString foldSymbol(bool folded);
    static QString foldHelp(bool folded);

    //! overlay may be null: the buttons then do nothing and the fold button reads "unfolded".
    //! The header takes settings (which may be null) into its row.
    OverlayHeader(FeedStore *store, PanelSwitch *overlay, Clock *clock,
                  SettingsMenu *settings = nullptr, QWidget *parent = nullptr);

    TabMenu *tabMenu() const { return m_tabMenu; }
    LivePill *livePill() const { return m_pill; }
    HeaderButton *foldButton() const { return m_fold; }
    HeaderButton *closeButton() const { return m_close; }
    SettingsMenu *settingsMenu() const { return m_settings; }

    //! Takes area as a child laid under every control and kept the size of the header. The
    //! header owns it from then on; a later area replaces it.
    void setDragArea(QWidget *area);
    QWidget *dragArea() const { return m_dragArea; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void handleFoldedChanged();

    PanelSwitch *m_overlay;
    TabMenu *m_tabMenu;
    LivePill *m_pill;
    HeaderButton *m_fold;
    HeaderButton *m_close;
    SettingsMenu *m_settings;
    QPointer<QWidget> m_dragArea;
};
