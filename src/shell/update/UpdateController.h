#pragma once

#include "UpdateChecker.h"
#include "views/UpdateCheck.h"

#include <QObject>

#include <memory>

class BrowserOpener;
class UpdateDialog;

//! The updater controller: created once at start, it runs a check when the user asks for one and
//! shows its answer in the update dialog.
class UpdateController : public QObject, public UpdateCheck
{
    Q_OBJECT

public:
    UpdateController(UpdateChecker checker, BrowserOpener *browser, QObject *parent = nullptr);
    ~UpdateController() override;

    //! Shows the dialog at once, "checking", and fills it when the answer comes. Asked again
    //! while a check runs, it only brings the dialog forward. An answer that comes after the
    //! user closed the dialog is dropped.
    void checkForUpdates() override;

    //! Whether a check is waiting for its answer.
    bool checking() const { return m_checking; }
    //! The dialog, built by the first check (none before).
    UpdateDialog *dialog() const { return m_dialog.get(); }

Q_SIGNALS:
    void checkFinished(const UpdateCheckResult &result);

private:
    void handleResult(const UpdateCheckResult &result);

    UpdateChecker m_checker;
    BrowserOpener *m_browser;
    std::unique_ptr<UpdateDialog> m_dialog;
    bool m_checking = false;
};
