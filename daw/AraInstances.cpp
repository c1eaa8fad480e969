/*
 * Holds the one registry, built by the first call.
 */
#include "daw/AraInstances.h"

AraInstances& araInstances()
{
    static AraInstances registry;
    return registry;
}
