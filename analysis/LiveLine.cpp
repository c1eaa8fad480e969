#include "analysis/LiveLine.h"

LiveLine::LiveLine() : juce::Thread ("Velmora Vocal live line") {}

LiveLine::~LiveLine()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

void LiveLine::run()
{
    while (! threadShouldExit())
        wake.wait (-1);
}
