#pragma once

#include "core/AraLog.h"
#include "core/LinkFiles.h"
#include "link/LinkFolder.h"
#include "processor/VelmoraVocalProcessor.h"
#include "PumpUntil.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

/*  What the companion link's tests share: a fake device that writes into the
    link folder of the tests' temporary home, float WAV files, and a
    prepared plug-in instance whose analysis thread is stopped (a laid take's
    analysis job then waits in the queue where the test can look at it). */
namespace linktest
{
/** A folder for one test's own files, made empty. */
inline juce::File scratch (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("link-" + name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** A 32-bit float WAV file of the given channels (all of one length). */
inline juce::File writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
    auto writer = wav.createWriterFor (out, juce::AudioFormatWriterOptions {}
                                                .withSampleRate (rate)
                                                .withNumChannels ((int) channels.size())
                                                .withBitsPerSample (32)
                                                .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
    std::vector<const float*> data;
    for (const auto& c : channels)
        data.push_back (c.data());
    writer->writeFromFloatArrays (data.data(), (int) data.size(), (int) channels[0].size());
    return file;
}

/** n samples of a ramp that never repeats a value: sample i is (i + 1) x step. */
inline std::vector<float> ramp (size_t n, float step = 1.0e-6f)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (float) (i + 1) * step;
    return v;
}

inline void makeFifo (const juce::File& file)
{
    file.deleteFile();
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
}

inline void makeSymlink (const juce::File& link, const juce::File& target)
{
    ::unlink (link.getFullPathName().toRawUTF8());
    ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
}

/** The permission bits of what is at the path itself (a symlink's own). */
inline int modeOf (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return (int) (info.st_mode & 0777);
}

/** Sets the file's time to ageMs before now. */
inline void age (const juce::File& file, juce::int64 ageMs)
{
    linkfiles::setModificationTimeMs (file, juce::Time::currentTimeMillis() - ageMs);
}

/** The companion device's side of the link folder. */
struct FakeDevice
{
    juce::File folder = linkFolder();

    FakeDevice() { folder.createDirectory(); }

    /** Writes the clip list of link id with a time of its own (every write
        a new time, as a rewrite by the device gives). */
    juce::File writeClipList (int id, const juce::String& json)
    {
        auto file = folder.getChildFile (juce::String (id) + ".json");
        file.replaceWithText (json);
        linkfiles::setModificationTimeMs (file, juce::Time::currentTimeMillis() - 100000 + (++writes) * 1000);
        return file;
    }

    /** The heartbeat file, written ageMs ago. */
    void beat (juce::int64 ageMs)
    {
        auto file = folder.getChildFile ("alive");
        file.replaceWithText ("");
        age (file, ageMs);
    }

    int writes = 0;
};

/** One clip of a clip list in beats. */
inline juce::String clipJson (const juce::File& file, double start, double end, double marker = 0.0, bool warping = false,
                              bool muted = false)
{
    auto* clip = new juce::DynamicObject();
    clip->setProperty ("path", file.getFullPathName());
    clip->setProperty ("start", start);
    clip->setProperty ("end", end);
    clip->setProperty ("marker", marker);
    clip->setProperty ("warping", warping ? 1 : 0);
    clip->setProperty ("muted", muted ? 1 : 0);
    return juce::JSON::toString (juce::var (clip), true);
}

inline juce::String clipListJson (double tempo, const std::vector<juce::String>& clips)
{
    juce::String text = "{\"tempo\": " + juce::String (tempo) + ", \"clips\": [";
    for (size_t i = 0; i < clips.size(); ++i)
        text << (i > 0 ? ", " : "") << clips[i];
    return text + "]}";
}

/** A prepared plug-in instance not bound to ARA, its analysis thread
    stopped, its link id chosen by a first tick of the link step. */
struct LinkedPlugin
{
    explicit LinkedPlugin (double rate = 44100.0, float parameter = 0.0f)
    {
        p.analysis.signalThreadShouldExit();
        p.analysis.wake.signal();
        p.analysis.stopThread (4000);
        p.linkParameter->setValueNotifyingHost (parameter);
        if (rate > 0.0)
            p.prepareToPlay (rate, 512);
        p.pollLink();
    }

    /** One link step, then the laying job's answer. */
    void tickAndLay()
    {
        p.pollLink();
        pumpUntil ([this] { return ! p.linkBusy; });
    }

    /** The queued analysis job (the thread is stopped), or null. */
    std::unique_ptr<Analysis::Job> takeQueuedJob()
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        return std::move (p.analysis.pending);
    }

    VelmoraVocalProcessor p;
};

/** The log's text after the given length. */
inline juce::String logSince (juce::int64 length)
{
    return araLogFile().loadFileAsString().substring ((int) length);
}

inline juce::int64 logLength()
{
    return araLogFile().loadFileAsString().length();
}
} // namespace linktest
