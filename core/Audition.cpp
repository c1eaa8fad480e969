#include "core/Audition.h"

Audition::Audition() : juce::Thread ("Velmora audition") {}

Audition::~Audition()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

void Audition::run()
{
    while (! threadShouldExit())
        wake.wait (-1);
}
