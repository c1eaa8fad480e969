#include "core/Updater.h"

Updater& Updater::instance()
{
    static Updater updater;
    return updater;
}

juce::String Updater::runningVersion() { return JucePlugin_VersionString; }

Updater::Updater() : juce::Thread ("Velmora Vocal updates") {}

Updater::~Updater()
{
    signalThreadShouldExit();
    wake.signal();
    stopThread (1000);
}

bool Updater::stopForShutdown (int timeoutMs)
{
    signalThreadShouldExit();
    wake.signal();
    {
        std::lock_guard<std::mutex> lock (downloadLock);
        if (auto* web = dynamic_cast<juce::WebInputStream*> (runningDownload))
            web->cancel();
    }
    return waitForThreadToExit (timeoutMs);
}

void Updater::checkIfDue() {}

void Updater::run()
{
    while (! threadShouldExit())
        wake.wait (-1);
}
