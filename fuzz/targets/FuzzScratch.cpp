/*
 * Supplies real files to readers that only accept a path. The folder is created lazily and the
 * other functions build on it, except sessionTake(), which resolves its path from the home folder.
 * useAsHome() must therefore run before it if the take is to land in the scratch folder.
 */
#include "FuzzScratch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace fuzzscratch
{
const juce::File& folder()
{
    static const juce::File made = []
    {
        const char* tmp = std::getenv ("TMPDIR");
        // An empty TMPDIR counts as unset; mkdtemp then replaces the six X's in this string in
        // place.
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr) // mode 0700
            std::abort();
        // Static because the captureless exit handler needs it; constructed before the handler is
        // registered, so it is destroyed only after the handler has run.
        static std::string created;
        created = pattern;
        std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (created, ignored); });
        return juce::File (pattern);
    }();
    return made;
}

juce::File fileWith (const char* name, const uint8_t* data, size_t size)
{
    const auto file = folder().getChildFile (name);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    // One write may accept fewer bytes than asked, so the loop resumes at the remainder; size 0
    // leaves an empty file.
    for (size_t written = 0; written < size;)
    {
        const auto n = ::write (fd, data + written, size - written);
        if (n <= 0)
            std::abort();
        written += (size_t) n;
    }
    ::close (fd);
    return file;
}

juce::File sessionTake()
{
    const juce::File take ("~/session take.wav");
    if (take.existsAsFile())
        return take;
    constexpr double rate = 8000.0;
    // 0.25 s at 8000 Hz gives 2000 samples.
    juce::AudioBuffer<float> tone (1, (int) (0.25 * rate));
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)));
    {
        // The inner scope destroys the writer, which completes and closes the WAV before the path
        // is returned.
        std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (take);
        auto writer = juce::WavAudioFormat().createWriterFor (
            out, juce::AudioFormatWriterOptions {}.withSampleRate (rate).withNumChannels (1).withBitsPerSample (16));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()))
            std::abort();
    }
    return take;
}

void useAsHome()
{
    const auto home = folder().getFullPathName().toStdString();
    setenv ("HOME", home.c_str(), 1);
    for (const auto& [variable, child] : { std::pair { "XDG_CONFIG_HOME", "/config" }, std::pair { "XDG_DATA_HOME", "/data" },
                                           std::pair { "XDG_CACHE_HOME", "/cache" } })
        setenv (variable, (home + child).c_str(), 1);
}
} // namespace fuzzscratch
