/*
 * Appends time-stamped lines to a log file that is opened anew for each one. Both writing
 * functions take the same mutex before they touch the file; the tagged one also drops a repeated
 * message and moves an oversized file away. Line ends are converted just before the text goes out.
 */
#include "core/AraLog.h"
#include "core/AppDataFolder.h"

#include <mutex>

namespace
{
constexpr juce::int64 rotateAbove = 0x1400000; // 20 MiB

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Every lone line feed becomes CR LF; a CR LF stays as it is.
juce::String withCrLf (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // For example "a\nb\r\n" becomes "a\r\nb\r\n".
        if (c == '\n' && previous != '\r')
            out << '\r';
        out << juce::String::charToString (c);
        previous = c;
    }
    return out;
}

void appendLine (const juce::File& file, const juce::String& line)
{
    // The stream opens an existing file at its end, so earlier lines stay.
    juce::FileOutputStream out (file, 16384);
    if (out.openedOk())
        out.writeText (withCrLf (line), false, false, nullptr);
}

juce::String timeText() { return juce::Time::getCurrentTime().formatted ("%H:%M:%S "); }
} // namespace

juce::File araLogFile() { return appDataFolder().getChildFile ("Logs").getChildFile ("ara.log"); }

void writeAraLog (const void* writer, juce::String& previousMessage, const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (logMutex());
    if (message == previousMessage)
        return;
    // Set before the write, so a line that fails to be written still counts as the previous one.
    previousMessage = message;

    const auto file = araLogFile();
    file.getParentDirectory().createDirectory();
    // The size before this line counts, so a line that crosses the limit still goes into the
    // current file.
    if (file.existsAsFile() && file.getSize() > rotateAbove)
    {
        const auto old = file.getSiblingFile ("ara.old.log");
        old.deleteFile();
        file.moveFileTo (old);
    }

    const auto tag = juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (writer)));
    appendLine (file, timeText() + tag + " " + message + "\n");
}

void forgetAraLogRepeat (juce::String& previousMessage)
{
    const std::lock_guard<std::mutex> lock (logMutex());
    previousMessage = {};
}

void appendAraLog (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (logMutex());
    const auto file = araLogFile();
    file.getParentDirectory().createDirectory();
    appendLine (file, timeText() + message + "\n");
}
