#pragma once

#include "PlainButton.h"
#include "views/text/TextLine.h"

#include "feed/FeedTab.h"

class FeedStore;
class QMenu;

//! The floating feed's tab choice: a borderless button showing the current tab's title with a
//! small disclosure mark, and a pop-up menu of the seven titles; choosing one sets the store's
//! tab.
class TabMenu : public PlainButton
{
    Q_OBJECT

public:
    static constexpr qreal FontSize = 12;
    //! The disclosure mark's square and its distance from the title.
    static constexpr qreal MarkSide = 8;
    static constexpr qreal MarkSpacing = 4;

    explicit TabMenu(FeedStore *store, QWidget *parent = nullptr);

    //! The title shown: the store's tab.
    QString title() const { return m_title.text(); }
    QMenu *menu() const { return m_menu; }
    //! Opens the menu under the button, as a press does.
    void popUp();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void handleTabChanged();

    FeedStore *m_store;
    TextLine m_title;
    QMenu *m_menu;
};
