#pragma once

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <functional>

class QPropertyAnimation;
class QWidget;

//! One short eased glide of a window's property (its position after a drop, its frame when it
//! folds). It ends through the animation's state: a glide stopped before its end (replaced by
//! another, or stopped by its owner) ends as surely as one that got there, and says which it
//! was. It deletes itself once it has ended.
class Glide : public QObject
{
    Q_OBJECT

public:
    //! reached: the property got to the end value; false when the glide was stopped before.
    using Ended = std::function<void(bool reached)>;

    static constexpr int durationMs = 180;

    //! Starts gliding window's property to target; ended runs once, when the glide ends.
    Glide(QWidget *window, const QByteArray &property, const QVariant &target, Ended ended);
    ~Glide() override;

    //! Ends the glide where it is now (ended hears false); nothing when it has ended already.
    void stop();
    //! False once the glide has ended.
    bool isRunning() const { return !m_done; }

private:
    void end(bool reached);

    QPropertyAnimation *m_animation;
    Ended m_ended;
    bool m_done = false;
};
