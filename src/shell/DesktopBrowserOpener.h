#pragma once

#include "auth/BrowserOpener.h"

//! Opens addresses in the desktop's default browser (xdg-open and the portal, through Qt).
class DesktopBrowserOpener final : public BrowserOpener
{
public:
    bool open(const QUrl &url) override;
};
