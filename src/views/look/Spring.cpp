#include "Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

double Spring::value(double seconds) const
{
    if (seconds <= 0) {
        return 0;
    }
    // A unit mass pulled to 1 with stiffness (2π / response)² and the damping the fraction
    // names; released at rest from 0.
    const double omega = 2 * std::numbers::pi / m_response;
    const double decay = m_damping * omega;
    const double envelope = std::exp(-decay * seconds);
    if (m_damping < 1) {
        const double omegaD = omega * std::sqrt(1 - m_damping * m_damping);
        return 1 - envelope *
                       (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
    }
    // Critically (or over-) damped: treated as critical, which never overshoots.
    return 1 - envelope * (1 + omega * seconds);
}

double Spring::settlingTime() const
{
    // The distance to the end stays under A·e^(-ζωt), A = 1/√(1-ζ²) for an underdamped spring
    // (the amplitude of its cosine and sine together): solve A·e^(-ζωt) = 1/1000.
    const double omega = 2 * std::numbers::pi / m_response;
    const double damping = std::min(m_damping, 0.999);
    const double amplitude = 1 / std::sqrt(1 - damping * damping);
    return std::log(1000.0 * amplitude) / (damping * omega);
}

namespace {

double foldedSpringProgress(double progress)
{
    if (progress >= 1) {
        return 1;
    }
    return FoldedSpring.value(progress * FoldedSpring.settlingTime());
}

} // namespace

QEasingCurve foldedSpringCurve()
{
    // setCustomType makes it a custom curve; a curve made as "Custom" is refused with a warning.
    QEasingCurve curve;
    curve.setCustomType(&foldedSpringProgress);
    return curve;
}
