#pragma once

#include <QObject>

//! The floating feed panel as the feed views see it: whether it shows, whether it is folded to
//! the newest story, and the switches to show, hide and fold it. The desktop shell's panel
//! controller (OverlayController) implements it; the views never see the panel itself.
class PanelSwitch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool folded READ isFolded NOTIFY foldedChanged)

public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    virtual bool isFolded() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void toggleFold() = 0;
    //! Shows it with the keyboard in it, as asked for from the keyboard: the popup that had the
    //! keyboard closes, and the focus is on the panel's first story (or its form's field).
    virtual void showWithKeyboard() { show(); }

Q_SIGNALS:
    void visibleChanged();
    void foldedChanged();
};
