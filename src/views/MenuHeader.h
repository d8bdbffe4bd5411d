#pragma once

#include "feed/FeedTab.h"

#include <QList>
#include <QWidget>

class BrowserOpener;
class Chip;
class Clock;
class FeedStore;
class IconButton;
class LivePill;
class LoginItem;
class PanelSwitch;
class QScrollArea;
class RovingFocus;
class QSettings;
class SettingsMenu;
class TextLabel;

//! The popup's header: the brand and the product name, the live pill, the pin that floats the
//! feed, the settings menu, and under them a strip of tab chips that scrolls sideways.
class MenuHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PaddingX = 16;
    static constexpr int PaddingTop = 14;
    static constexpr int PaddingBottom = 12;
    static constexpr int RowSpacing = 12;
    static constexpr int ItemSpacing = 9;
    static constexpr int ChipSpacing = 6;
    static constexpr qreal BrandMarkSize = 26;
    static constexpr qreal NameSize = 19;
    static constexpr qreal NameTracking = -0.4;

    //! The pin's help texts: the floating feed shows, or not (or there is none).
    static QString pinHelp(bool overlayVisible);
    static QString pinSymbol(bool overlayVisible);

    //! overlay may be null: the pin then reads "not floating" and does nothing.
    MenuHeader(FeedStore *store, PanelSwitch *overlay, Clock *clock, LoginItem *loginItem,
               BrowserOpener *opener, QSettings *settings, QWidget *parent = nullptr);

    TextLabel *nameLabel() const { return m_name; }
    LivePill *livePill() const { return m_pill; }
    IconButton *pinButton() const { return m_pin; }
    SettingsMenu *settingsMenu() const { return m_settings; }
    //! One chip per tab, in tab order.
    const QList<Chip *> &chips() const { return m_chips; }
    QScrollArea *chipStrip() const { return m_strip; }
    //! Scrolls the chosen feed's chip into view and makes it the chips' Tab stop (the popup opens
    //! anew).
    void showActiveChip();
    //! The same, and gives that chip the focus.
    void focusActiveChip(Qt::FocusReason reason);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleOverlayChanged();
    void handleTabChanged();

    FeedStore *m_store;
    PanelSwitch *m_overlay;
    TextLabel *m_name;
    LivePill *m_pill;
    IconButton *m_pin;
    SettingsMenu *m_settings;
    QScrollArea *m_strip;
    QList<Chip *> m_chips;
    RovingFocus *m_roving;
};
