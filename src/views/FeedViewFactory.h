#pragma once

#include "FeedView.h"
#include "Mode.h"

class FeedStore;
class PanelSwitch;
class QWidget;

//! Builds the feed view for each of its hosts (the popup, the floating panel, a snapshot) over
//! one store, with what the view's parts need (the sign-in's identity client and browser
//! sign-in, the login item, the update check). The hosts hold only this, never those pieces.
class FeedViewFactory
{
public:
    FeedViewFactory(FeedStore *store, const FeedViewDeps &deps);

    //! A new feed view in mode on parent; panel may be null (no floating panel to show or fold).
    FeedView *make(Mode mode, PanelSwitch *panel, QWidget *parent = nullptr) const;

    FeedStore *store() const { return m_store; }

private:
    FeedStore *m_store;
    FeedViewDeps m_deps;
};
