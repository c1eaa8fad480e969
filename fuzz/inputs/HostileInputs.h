#pragma once

#include "ValidInputs.h"

#include <vector>

/*  The hostile inputs kept as regression files: each a fault the readers
    were once found to have, as one file for one fuzz target. Where a valid
    file carries the fault, it is written by the project's writer (see
    ValidInputs.h) and then cut or given the hostile value; the rest are
    built byte by byte here. The seed writer's thread. */
namespace hostileinputs
{
/** Every hostile input, in the order of the targets. */
std::vector<validinputs::Input> all();
} // namespace hostileinputs
