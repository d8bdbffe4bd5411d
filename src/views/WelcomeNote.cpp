#include "WelcomeNote.h"

#include "LoginItem.h"
#include "SharedChoices.h"
#include "views/controls/CapsuleButton.h"
#include "views/controls/HotkeyLabel.h"
#include "views/controls/Toggle.h"
#include "views/look/AccessibleRoles.h"
#include "views/look/Fonts.h"
#include "views/look/Symbols.h"
#include "views/look/Theme.h"
#include "views/text/Paragraph.h"

#include "feed/Prefs.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The bolt on its round badge at the head of the note.
class BoltBadge : public QWidget
{
public:
    explicit BoltBadge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(WelcomeNote::BadgeSide, WelcomeNote::BadgeSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        painter.drawEllipse(QRectF(rect()));
        const qreal side = WelcomeNote::BoltSide;
        const QPointF centre = QRectF(rect()).center();
        Symbols::draw(&painter, QStringLiteral("bolt.fill"),
                      QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side)),
                      Theme::brand());
    }
};

// The command stays on one line: no break at its space or after its dashes (a non-breaking
// space and word joiners, which show nothing).
QString keepCommandTogether(QString text)
{
    const QString command = HotkeyLabel::toggleCommand();
    QString unbroken = command;
    unbroken.replace(QLatin1Char(' '), QChar(0x00A0));
    unbroken.replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
    return text.replace(command, unbroken);
}

// Plain text at the font's exact size that wraps onto as many lines as the column needs.
Paragraph *textLine(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    return new Paragraph(text, font, color, 0, parent);
}

} // namespace

QString WelcomeNote::titleText(bool iconShown)
{
    // Without a tray the app is the floating feed alone.
    return iconShown ? QStringLiteral("Morvantide lives in your system tray")
                     : QStringLiteral("Morvantide floats on your screen");
}

QString WelcomeNote::hintText(const QString &label, bool shortcutAvailable, bool iconShown)
{
    if (!iconShown) {
        if (!shortcutAvailable) {
            return QStringLiteral("Bind ") + HotkeyLabel::toggleCommand() +
                   QStringLiteral(" to a key in your desktop's settings to show or hide it "
                                  "from any app.");
        }
        return QStringLiteral("Press ") + label + QStringLiteral(" in any app to show or hide it.");
    }
    if (!shortcutAvailable) {
        return QStringLiteral("Click the bolt in your system tray, or bind ") +
               HotkeyLabel::toggleCommand() +
               QStringLiteral(" to a key in your desktop's settings. Pin it to keep a small "
                              "feed on screen.");
    }
    return QStringLiteral("Click the bolt in your system tray, or press ") + label +
           QStringLiteral(" in any app. Pin it to keep a small feed on screen.");
}

QString WelcomeNote::hintText()
{
    return hintText(hotkeyLabel(), HotkeyLabel::instance()->isAvailable(),
                    SharedChoices::instance()->iconShown());
}

WelcomeNote::WelcomeNote(bool compact, LoginItem *loginItem, QWidget *parent)
    : QWidget(parent), m_compact(compact)
{
    const int padding = compact ? CompactPadding : FullPadding;
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(Spacing);

    auto *row = new QHBoxLayout;
    row->setSpacing(Spacing);
    m_badge = new BoltBadge(this);
    row->addWidget(m_badge, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(LineSpacing);
    m_title = textLine(titleText(SharedChoices::instance()->iconShown()),
                       Fonts::sans(compact ? 12 : 13, QFont::DemiBold), Theme::text(), this);
    column->addWidget(m_title);
    m_text = textLine(keepCommandTogether(hintText()),
                      Fonts::sans(compact ? 11 : 12, QFont::Normal), Theme::muted(), this);
    column->addWidget(m_text);
    // The desktop may name the hotkey's trigger, or refuse it, only after the note is built.
    connect(HotkeyLabel::instance(), &HotkeyLabel::labelChanged, m_text,
            [this] { m_text->setText(keepCommandTogether(hintText())); });
    // A tray may show the icon only after the note is built, or stop showing it.
    connect(SharedChoices::instance(), &SharedChoices::iconShownChanged, m_text,
            [this](bool shown) {
                m_title->setText(titleText(shown));
                m_text->setText(keepCommandTogether(hintText()));
            });
    // The column takes the width the button leaves; a short text leaves the rest empty, as the
    // flexible space between them would.
    row->addLayout(column, 1);

    m_doneButton = new CapsuleButton(
        QStringLiteral("Got it"),
        CapsuleButton::plain(Fonts::sans(12, QFont::DemiBold), Theme::brand(), Qt::transparent, 0,
                             0),
        [this] { Q_EMIT done(); }, this);
    row->addWidget(m_doneButton, 0, Qt::AlignTop);
    stack->addLayout(row);
    // The note is a named group that says what it says, and so does "Got it": a screen reader
    // reads a button's description, not the text beside it.
    AccessibleRoles::setRole(this, QAccessible::Grouping);
    const auto describe = [this] {
        const QString said = m_title->text() + QStringLiteral(". ") + m_text->text();
        setAccessibleName(m_title->text());
        setAccessibleDescription(said);
        m_doneButton->setAccessibleDescription(said);
    };
    describe();
    connect(HotkeyLabel::instance(), &HotkeyLabel::labelChanged, this, describe);
    connect(SharedChoices::instance(), &SharedChoices::iconShownChanged, this, describe);

    m_loginSwitch = new Toggle(
        QStringLiteral("Open Morvantide when my computer starts"), Fonts::sans(12, QFont::Medium),
        Theme::text(), loginItem && loginItem->isEnabled(),
        [loginItem](bool wanted) {
            const bool on = loginItem && loginItem->set(wanted);
            Q_EMIT SharedChoices::instance()->loginItemChanged(on);
            return on;
        },
        this);
    // The settings menu, or the note in the other window, may flip it too.
    connect(SharedChoices::instance(), &SharedChoices::loginItemChanged, m_loginSwitch,
            &Toggle::setChecked);
    auto *switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(SwitchIndent, 0, 0, 0);
    switchRow->addWidget(m_loginSwitch, 0, Qt::AlignLeft);
    stack->addLayout(switchRow);
}

WelcomeNote *WelcomeNote::unlessWelcomed(QSettings *settings, bool compact, LoginItem *loginItem,
                                         QWidget *parent)
{
    if (Prefs::welcomed(*settings)) {
        return nullptr;
    }
    auto *note = new WelcomeNote(compact, loginItem, parent);
    connect(note, &WelcomeNote::done, note, [settings] {
        Prefs::setWelcomed(*settings, true);
        Q_EMIT SharedChoices::instance()->welcomed();
    });
    // Dismissed here or in the other window's note: gone from both. The host's layout lets go
    // of the note when it is deleted.
    connect(SharedChoices::instance(), &SharedChoices::welcomed, note, [note] {
        note->hide();
        note->deleteLater();
    });
    return note;
}

void WelcomeNote::setBackgroundOpacity(qreal opacity)
{
    if (opacity != m_backgroundOpacity) {
        m_backgroundOpacity = opacity;
        update();
    }
}

void WelcomeNote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Theme::surface(), m_backgroundOpacity));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Theme::hairline());
}
