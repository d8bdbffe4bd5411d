#pragma once

#include <QObject>

//! What the feed views need of the floating feed panel: whether it shows, whether it is folded
//! to the newest story, and the commands to show, hide and fold it. The desktop shell's panel
//! controller implements it; the views never see the panel itself.
class OverlayControl : public QObject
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

Q_SIGNALS:
    void visibleChanged();
    void foldedChanged();
};
