/*
 * Turns a stage's name into a std::runtime_error saying that it is unavailable.
 */
#include "analysis/PendingStages.h"
#include "analysis/Analysis.h"

#include <stdexcept>

namespace
{
[[noreturn, maybe_unused]] void missing (const char* stage)
{
    throw std::runtime_error (std::string (stage) + " is not available in this build");
}
} // namespace

