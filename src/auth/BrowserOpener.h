#pragma once

#include <QUrl>

//! Opens a web address in the user's default browser.
class BrowserOpener
{
public:
    virtual ~BrowserOpener() = default;

    //! Hands the address to the browser; false when no browser could be started.
    virtual bool open(const QUrl &url) = 0;
};
