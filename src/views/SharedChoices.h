#pragma once

#include <QObject>

//! What views in different windows show at once and must agree on: whether the welcome note
//! was dismissed, whether the application opens at login, the floating feed's opacity, and
//! whether a tray shows the icon (the shell tells). There is one per process; what changes one says
//! so here, and every view showing it follows.
class SharedChoices : public QObject
{
    Q_OBJECT

public:
    static SharedChoices *instance();

    //! Whether a tray shows the icon, and with it the popup's settings menu. Until the shell
    //! has said, it does not.
    bool iconShown() const { return m_iconShown; }
    void setIconShown(bool shown);
    //! Whether the desktop shows what is behind a window through it (a compositing manager
    //! runs): the floating feed's opacity is offered, and applied, only then. Until the shell
    //! has said, it does.
    bool translucency() const { return m_translucency; }
    void setTranslucency(bool shown);

Q_SIGNALS:
    //! The welcome note was dismissed ("Got it") in one of its hosts.
    void welcomed();
    //! The login item is now on (or off), as the system reads it back.
    void loginItemChanged(bool on);
    void iconShownChanged(bool shown);
    //! The floating feed's opacity ("overlayOpacity") was chosen in a settings menu.
    void overlayOpacityChanged(qreal opacity);
    void translucencyChanged(bool shown);

private:
    SharedChoices() = default;

    bool m_iconShown = false;
    bool m_translucency = true;
};
