/*
 * Shows the state of an update check in one reusable window. showChecking() and showResult() each
 * set the texts, the visible widgets, the button labels and m_url together, then call fit() to
 * match the height. title(), text() and reason() choose the wording from the result alone, so they
 * need no dialog. m_url is filled only for a newer version, and handleDownload() depends on that.
 */
#include "UpdateDialog.h"

#include "auth/BrowserOpener.h"
#include "views/controls/CapsuleButton.h"
#include "views/look/Fonts.h"
#include "views/look/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The label belongs to parent, which deletes it.
QLabel *line(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The feed's notes come from outside: shown as written, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(font);
    // Lets the user copy the download address that handleDownload() writes into the notes when no
    // browser opens.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

CapsuleButton::Look buttonLook(const QColor &text, const QColor &fill)
{
    return CapsuleButton::plain(Fonts::sans(UpdateDialog::ButtonFontSize, QFont::DemiBold), text,
                                fill, UpdateDialog::ButtonPaddingX, UpdateDialog::ButtonPaddingY);
}

} // namespace

// Builds the widgets once; later states only change their text and visibility. They are children
// of the dialog, so the raw member pointers stay valid as long as it does.
UpdateDialog::UpdateDialog(BrowserOpener *browser, QWidget *parent)
    : QDialog(parent), m_browser(browser)
{
    setWindowTitle(QStringLiteral("Morvantide updates"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::surface());
    setPalette(palette);
    setFixedWidth(Width);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(Padding, Padding, Padding, Padding);
    stack->setSpacing(Spacing);

    m_title = line(Fonts::display(TitleSize, QFont::DemiBold), Theme::text(), this);
    m_text = line(Fonts::sans(TextSize), Theme::muted(), this);
    m_notes = line(Fonts::sans(TextSize), Theme::text(), this);
    stack->addWidget(m_title);
    stack->addWidget(m_text);
    stack->addWidget(m_notes);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(Spacing);
    // The stretch takes the spare width and keeps the buttons at the right edge, also when
    // Download is hidden.
    buttons->addStretch(1);
    // The same button serves as Cancel, Later and OK. It only closes the dialog: a running check
    // goes on, and the controller decides what to do with its answer.
    m_close = new CapsuleButton(
        QStringLiteral("OK"), buttonLook(Theme::text(), Theme::secondary()), [this] { reject(); },
        this);
    m_download = new CapsuleButton(
        QStringLiteral("Download"), buttonLook(Theme::onBrand(), Theme::brand()),
        [this] { handleDownload(); }, this);
    buttons->addWidget(m_close);
    buttons->addWidget(m_download);
    stack->addSpacing(Spacing);
    stack->addLayout(buttons);

    // Gives the dialog a complete state and height before it is first shown.
    showChecking();
}

void UpdateDialog::showChecking()
{
    // Drops the address of an earlier result, so that it cannot be opened while a new check runs.
    m_url = QUrl();
    m_title->setText(QStringLiteral("Checking for updates…"));
    m_text->setText(QString());
    m_text->hide();
    m_notes->hide();
    m_download->hide();
    m_close->setLabel(QStringLiteral("Cancel"));
    fit();
}

// Sets every part afresh, since the dialog may still hold an earlier answer.
void UpdateDialog::showResult(const UpdateCheckResult &result)
{
    const bool newer = result.outcome == UpdateCheckResult::Outcome::NewerVersion;
    m_url = newer ? result.url : QUrl();
    m_title->setText(title(result));
    m_text->setText(text(result));
    m_text->setVisible(!m_text->text().isEmpty());
    // Also clears the browser message that handleDownload() may have left in this label.
    m_notes->setText(newer ? result.notes : QString());
    m_notes->setVisible(!m_notes->text().isEmpty());
    m_download->setVisible(newer);
    m_close->setLabel(newer ? QStringLiteral("Later") : QStringLiteral("OK"));
    (newer ? m_download : m_close)->setFocus(Qt::OtherFocusReason);
    fit();
}

QString UpdateDialog::title(const UpdateCheckResult &result)
{
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::UpToDate:
        return QStringLiteral("You're up to date.");
    case UpdateCheckResult::Outcome::NewerVersion:
        return QStringLiteral("Morvantide %1 is available.").arg(result.latestVersion);
    case UpdateCheckResult::Outcome::CouldNotCheck:
        break;
    }
    // Placed after the switch, which has no default, so that a compiler can warn when an Outcome
    // is added and not handled.
    return QStringLiteral("Couldn't check for updates.");
}

QString UpdateDialog::text(const UpdateCheckResult &result)
{
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::UpToDate:
        if (result.developmentBuild) {
            // Both values go in with one arg() call: a "%2" inside the development version's free
            // text is then left as it is, where chained calls would replace it.
            return QStringLiteral("This is a development build (%1), so it isn't compared with "
                                  "releases. The latest release is %2.")
                .arg(result.currentVersion, result.latestVersion);
        }
        return QStringLiteral("Morvantide %1 is the latest version.").arg(result.currentVersion);
    case UpdateCheckResult::Outcome::NewerVersion:
        return QStringLiteral("You have version %1.").arg(result.currentVersion);
    case UpdateCheckResult::Outcome::CouldNotCheck:
        break;
    }
    // The reason is a full sentence, so the advice can follow it: "The update server answered with
    // an error (503). Try again later."
    return reason(result) + QStringLiteral(" Try again later.");
}

QString UpdateDialog::reason(const UpdateCheckResult &result)
{
    switch (result.failure) {
    case UpdateCheckResult::Failure::TimedOut:
        return QStringLiteral("The update server took too long to answer.");
    case UpdateCheckResult::Failure::HttpStatus:
        return QStringLiteral("The update server answered with an error (%1).")
            .arg(result.httpStatus);
    case UpdateCheckResult::Failure::InvalidFeed:
        return QStringLiteral("The update information couldn't be read.");
    case UpdateCheckResult::Failure::InsecureRedirect:
        return QStringLiteral("The update server sent us to an insecure address.");
    // Too many redirects arrive as Unreachable as well, so they get this general text.
    case UpdateCheckResult::Failure::Unreachable:
    case UpdateCheckResult::Failure::None:
        break;
    }
    return QStringLiteral("The update server couldn't be reached.");
}

// Closes the dialog only when the browser was opened; otherwise it stays, with the address in
// place of the release notes.
void UpdateDialog::handleDownload()
{
    if (m_url.isEmpty()) {
        return;
    }
    if (m_browser->open(m_url)) {
        accept();
        return;
    }
    // No browser could be started: leave the address where it can be copied.
    m_notes->setText(QStringLiteral("Your browser couldn't be opened. The download is at ") +
                     m_url.toString() + u'.');
    m_notes->show();
    // The message may wrap to more lines than the notes did, so the height is worked out again.
    fit();
}

// Must run after each change of text or visibility: the height is fixed, so the window would not
// grow or shrink by itself. Hidden labels take no room.
void UpdateDialog::fit()
{
    // Fixed width; the height follows the wrapped text.
    layout()->invalidate();
    // Invalidating first discards cached size hints, so the height is computed from the current
    // texts. It includes the layout's margins.
    layout()->activate();
    setFixedHeight(layout()->totalHeightForWidth(Width));
}
