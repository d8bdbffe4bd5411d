/*
 * Runs one update check at a time and shows its progress and answer in a dialog that is built once
 * and reused. m_checking is set before the coroutine starts and cleared when handleResult() gets
 * the answer.
 */
#include "UpdateController.h"

#include "UpdateDialog.h"

#include <QCoroTask>

UpdateController::UpdateController(UpdateChecker checker, BrowserOpener *browser, QObject *parent)
    : QObject(parent), m_checker(std::move(checker)), m_browser(browser)
{}

UpdateController::~UpdateController() = default;

void UpdateController::checkForUpdates()
{
    if (!m_dialog) {
        m_dialog = std::make_unique<UpdateDialog>(m_browser);
    }
    if (!m_checking) {
        m_checking = true;
        m_dialog->showChecking();
        // With this as context, the callback is not called once the controller is destroyed.
        QCoro::connect(m_checker.check(), this,
                       [this](const UpdateCheckResult &result) { handleResult(result); });
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void UpdateController::handleResult(const UpdateCheckResult &result)
{
    // Cleared before the signal, so a slot may start the next check.
    m_checking = false;
    if (m_dialog && m_dialog->isVisible()) {
        m_dialog->showResult(result);
    }
    Q_EMIT checkFinished(result);
}
