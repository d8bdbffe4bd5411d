/*
 * Hands the same store and the same dependencies to each FeedView it makes.
 */
#include "FeedViewFactory.h"

FeedViewFactory::FeedViewFactory(FeedStore *store, const FeedViewDeps &deps)
    : m_store(store), m_deps(deps)
{}

FeedView *FeedViewFactory::make(Mode mode, PanelSwitch *panel, QWidget *parent) const
{
    return new FeedView(m_store, mode, panel, m_deps, parent);
}
