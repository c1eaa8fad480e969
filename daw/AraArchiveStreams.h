#pragma once

#include "daw/AraHost.h"

#include <map>
#include <string>
#include <vector>

/*  The streams the document controller stores a document to and restores it
    from, over the host's archive, and the filters with which the host asks
    for a part of the document only. A stream remembers a failed host call:
    failed() tells the caller that what it read or wrote is not whole. Host's
    thread. */
namespace ara
{
class AudioModification;

class InputStream final : public juce::InputStream
{
public:
    explicit InputStream (HostArchiveReader& reader);

    /** True once a read of the host's archive failed. */
    bool failed() const noexcept { return readFailed; }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    HostArchiveReader& reader;
    juce::int64 size = 0, position = 0;
    bool readFailed = false;
};

class OutputStream final : public juce::OutputStream
{
public:
    explicit OutputStream (HostArchiveWriter& w) : writer (w) {}

    /** True once a write to the host's archive failed. */
    bool failed() const noexcept { return writeFailed; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    HostArchiveWriter& writer;
    juce::int64 position = 0;
    bool writeFailed = false;
};

/** The part of the document the host stores (the modifications whose state
    it wants). */
class StoreObjectsFilter
{
public:
    std::vector<AudioModification*> audioModificationsToStore;

    const std::vector<AudioModification*>& getAudioModificationsToStore() const noexcept { return audioModificationsToStore; }
};

/** The part of the document the host restores: each archived modification
    ID mapped to the modification that now takes its state. */
class RestoreObjectsFilter
{
public:
    std::map<std::string, AudioModification*> audioModificationsByArchivedID;

    /** The modification that takes the archived one's state; null when none does. */
    AudioModification* getAudioModificationToRestoreStateWithID (const std::string& archivedID) const;
};
} // namespace ara
