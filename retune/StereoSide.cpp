/*
 * Compares the energies of two signals, both summed in one pass.
 */
#include "retune/StereoSide.h"

bool hasStereoSide (const std::vector<float>& take, const std::vector<float>& side) noexcept
{
    if (take.empty() || take.size() != side.size())
        return false;
    double takeEnergy = 0.0, sideEnergy = 0.0;
    for (size_t i = 0; i < take.size(); ++i)
    {
        takeEnergy += (double) take[i] * take[i];
        sideEnergy += (double) side[i] * side[i];
    }
    // Testing takeEnergy first avoids dividing by zero; 1.0e-6 in energy is 0.001 in amplitude.
    return takeEnergy > 0.0 && sideEnergy / takeEnergy > 1.0e-6;
}
