#pragma once

#include "UpdateCheckResult.h"

#include <QDialog>

class BrowserOpener;
class CapsuleButton;
class QLabel;

//! The small window of the update check: "checking", then up to date, a newer version with its
//! notes and a Download button that opens the release's address in the browser, or could not
//! check with a short reason.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int Width = 380;
    static constexpr int Padding = 20;
    static constexpr int Spacing = 8;
    static constexpr qreal TitleSize = 15;
    static constexpr qreal TextSize = 12.5;
    static constexpr qreal ButtonFontSize = 13;
    static constexpr qreal ButtonPaddingX = 16;
    static constexpr qreal ButtonPaddingY = 7;

    explicit UpdateDialog(BrowserOpener *browser, QWidget *parent = nullptr);

    //! While the feed is being read.
    void showChecking();
    void showResult(const UpdateCheckResult &result);

    //! The texts of each state; plain text, the feed's notes shown as written.
    static QString title(const UpdateCheckResult &result);
    static QString text(const UpdateCheckResult &result);
    static QString reason(const UpdateCheckResult &result);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    //! The release notes, shown for a newer version when the feed has some.
    QLabel *notesLabel() const { return m_notes; }
    //! Shown for a newer version only.
    CapsuleButton *downloadButton() const { return m_download; }
    //! "OK" after a check, "Later" beside Download, "Cancel" while checking.
    CapsuleButton *closeButton() const { return m_close; }

private:
    void handleDownload();
    void fit();

    BrowserOpener *m_browser;
    QUrl m_url;
    QLabel *m_title;
    QLabel *m_text;
    QLabel *m_notes;
    CapsuleButton *m_download;
    CapsuleButton *m_close;
};
