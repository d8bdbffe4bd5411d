#pragma once

#include <QEasingCurve>

//! A damped spring described as the design describes it: the time of one undamped oscillation
//! (response, seconds) and the damping fraction (1: no overshoot). Gives the progress from 0 to
//! 1 of a change animated by it.
class Spring
{
public:
    constexpr Spring(double response, double dampingFraction)
        : m_response(response), m_damping(dampingFraction)
    {}

    double response() const { return m_response; }
    double dampingFraction() const { return m_damping; }

    //! Progress at t seconds after the change: 0 at the start, settling at 1 (an underdamped
    //! spring passes 1 briefly before it settles).
    double value(double seconds) const;
    //! The time after which the spring stays within a thousandth of its end.
    double settlingTime() const;

private:
    double m_response;
    double m_damping;
};

//! The spring of the folded feed's story change: response 0.5 s, damping fraction 0.85.
inline constexpr Spring FoldedSpring{0.5, 0.85};
//! An easing curve over FoldedSpring.settlingTime(): progress p runs the spring at
//! p × settlingTime(), and ends exactly at 1.
QEasingCurve foldedSpringCurve();
