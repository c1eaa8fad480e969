#pragma once

#include <juce_core/juce_core.h>

/*  The diagnostics log: "ara.log" in the "Logs" folder of the data folder,
    one short sentence a line, CR LF line ends. Past 20 MiB the file is moved
    to "ara.old.log" and a new one begun. Writers never report a failure: a
    line that cannot be written is lost. Any thread (one lock around each
    whole write keeps the repeat test and the rotation consistent). */

/** Appends "%H:%M:%S <tag> message" for one writer, tagged with the
    writer's address in hex, unless the message repeats that writer's
    previous one. previousMessage is the writer's own record of its last
    line; the log's lock guards it. (Processors write through the overload
    of processor/ProcessorLog.h.) */
void writeAraLog (const void* writer, juce::String& previousMessage, const juce::String& message);

/** Forgets a writer's previous line, so that its next line is written even
    when it repeats it. Any thread (under the log's lock). */
void forgetAraLogRepeat (juce::String& previousMessage);

/** Appends "%H:%M:%S message" with no tag, no repeat test and no rotation. */
void appendAraLog (const juce::String& message);

/** The log file. */
juce::File araLogFile();
