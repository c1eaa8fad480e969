/*
 * Implements the updater's connection interface on top of JUCE's WebInputStream, one stream for
 * each GET, with open() only building it and connect() sending the request.
 */
#include "core/UpdateFetcher.h"

namespace
{
class WebConnection final : public UpdateConnection
{
public:
    WebConnection (const juce::String& address, int timeoutMs)
        : stream (juce::URL (address), false)
    {
        // With no redirects followed, a 3xx status and its Location reach the caller, which
        // decides on the next address.
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
    }

    bool connect() override { return stream.connect (nullptr) && ! stream.isError(); }
    int statusCode() override { return stream.getStatusCode(); }

    juce::String location() override
    {
        const auto headers = stream.getResponseHeaders();
        // Header names are case-insensitive in HTTP, so the keys are compared one by one.
        for (const auto& key : headers.getAllKeys())
            if (key.equalsIgnoreCase ("Location"))
                return headers[key].trim();
        return {};
    }

    int read (void* dest, int maxBytes) override { return stream.read (dest, maxBytes); }
    void cancel() override { stream.cancel(); }

private:
    juce::WebInputStream stream;
};

class WebFetcher final : public UpdateFetcher
{
public:
    std::shared_ptr<UpdateConnection> open (const juce::String& address, int timeoutMs) override
    {
        return std::make_shared<WebConnection> (address, timeoutMs);
    }
};
} // namespace

std::shared_ptr<UpdateFetcher> webUpdateFetcher()
{
    return std::make_shared<WebFetcher>();
}
