#pragma once

#include <QWidget>

class CapsuleButton;
class LoginItem;
class Paragraph;
class QSettings;
class Toggle;

//! The strip at the top of the feed that tells a new user where the application lives, how to
//! open it from anywhere and that the feed can float, with a switch that opens the application
//! at login. "Got it" runs done; the host then writes the preference that retires the note for
//! good (or lets unlessWelcomed do both).
class WelcomeNote : public QWidget
{
    Q_OBJECT

public:
    //! Between the badge, the text column and the button; between the two rows.
    static constexpr int Spacing = 10;
    //! Between the title and the text.
    static constexpr int LineSpacing = 3;
    //! Padding on every side: compact (the floating feed) and full (the popup).
    static constexpr int CompactPadding = 10;
    static constexpr int FullPadding = 14;
    //! The bolt's circle.
    static constexpr int BadgeSide = 26;
    //! The square a 13-point bold symbol takes.
    static constexpr qreal BoltSide = 14;
    //! The switch lines up with the text column: the badge and the gap after it.
    static constexpr int SwitchIndent = BadgeSide + Spacing;

    //! The switch starts as loginItem reads (off without one) and is not read again.
    WelcomeNote(bool compact, LoginItem *loginItem, QWidget *parent = nullptr);

    //! The note for a host while the user has not dismissed it, else nothing. Its done action
    //! writes the preference "welcomed" into settings and removes the note.
    static WelcomeNote *unlessWelcomed(QSettings *settings, bool compact, LoginItem *loginItem,
                                       QWidget *parent = nullptr);

    //! The note's title: where the app lives, the tray or (where no tray shows the icon) the
    //! screen.
    static QString titleText(bool iconShown);
    //! The note's line under its title: how to open the feed. It names the hotkey's label
    //! where the combination works from any application, else the command to bind to a key
    //! in the desktop's settings; the bolt only where a tray shows it.
    static QString hintText(const QString &label, bool shortcutAvailable, bool iconShown = true);
    //! The same for the hotkey and the tray as they stand now.
    static QString hintText();

    bool isCompact() const { return m_compact; }
    QWidget *badge() const { return m_badge; }
    Paragraph *titleLabel() const { return m_title; }
    Paragraph *textLabel() const { return m_text; }
    CapsuleButton *doneButton() const { return m_doneButton; }
    Toggle *loginSwitch() const { return m_loginSwitch; }
    //! The opacity of the note's background (the floating feed's opacity there; 1 in the popup).
    void setBackgroundOpacity(qreal opacity);

Q_SIGNALS:
    //! "Got it" was pressed.
    void done();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_backgroundOpacity = 1;
    bool m_compact;
    QWidget *m_badge = nullptr;
    Paragraph *m_title = nullptr;
    Paragraph *m_text = nullptr;
    CapsuleButton *m_doneButton = nullptr;
    Toggle *m_loginSwitch = nullptr;
};
