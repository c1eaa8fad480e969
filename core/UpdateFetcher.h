#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  How the updater reaches its download host: one HTTP GET at a time, each
    answered without following redirects (the updater follows them itself,
    so that it can refuse any address that is not https). The program uses
    webUpdateFetcher(); the tests serve feeds and payloads from memory. */

/** One GET in flight. Made, connected and read on the updater's thread;
    cancel() may come from any thread while the updater thread blocks in
    connect() or read(). */
class UpdateConnection
{
public:
    virtual ~UpdateConnection() = default;

    /** Sends the request and waits for the status and headers. False when
        the host cannot be reached (or the request was cancelled). */
    virtual bool connect() = 0;

    /** The HTTP status of a connected request. */
    virtual int statusCode() = 0;

    /** The "Location" header of a connected request (empty when none). */
    virtual juce::String location() = 0;

    /** Reads up to maxBytes of the body; fewer than 1 at its end, on a
        failure or once cancelled. */
    virtual int read (void* dest, int maxBytes) = 0;

    /** Makes a blocking connect or read return at once. Any thread. */
    virtual void cancel() = 0;
};

class UpdateFetcher
{
public:
    virtual ~UpdateFetcher() = default;

    /** A GET of address with a connection time-out, not yet connected; null
        when it cannot be made. Updater thread. */
    virtual std::shared_ptr<UpdateConnection> open (const juce::String& address, int timeoutMs) = 0;
};

/** The network through the framework's web streams (curl on Linux, with
    its certificate checks). */
std::shared_ptr<UpdateFetcher> webUpdateFetcher();
