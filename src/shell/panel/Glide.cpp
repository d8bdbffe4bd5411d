#include "Glide.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QWidget>

Glide::Glide(QWidget *window, const QByteArray &property, const QVariant &target, Ended ended)
    : QObject(window), m_animation(new QPropertyAnimation(window, property, this)),
      m_ended(std::move(ended))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setEndValue(target);
    // A stopped animation emits no finished(); every end changes its state.
    connect(m_animation, &QAbstractAnimation::stateChanged, this,
            [this](QAbstractAnimation::State state) {
                if (state == QAbstractAnimation::Stopped) {
                    end(m_animation->currentTime() >= m_animation->totalDuration());
                }
            });
    m_animation->start();
}

Glide::~Glide()
{
    // Destroyed with its window, or by its owner: the animation stops without a word.
    m_done = true;
}

void Glide::stop()
{
    if (!m_done) {
        m_animation->stop();
    }
}

void Glide::end(bool reached)
{
    if (m_done) {
        return;
    }
    m_done = true;
    deleteLater();
    if (m_ended) {
        // A copy: the reaction may start another glide on the same window.
        const Ended ended = std::move(m_ended);
        ended(reached);
    }
}
