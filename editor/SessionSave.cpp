// The safe write of a session stream into a file (editor/SessionSave.h).

#include "editor/SessionSave.h"

#include "core/SafeFileWrite.h"
#include "persistence/SessionStream.h"

bool writeSessionFile (VelmoraVocalProcessor& processor, const juce::File& target)
{
    return writeSessionFile (sessionSnapshotOf (processor), target);
}

bool writeSessionFile (const SessionSnapshot& session, const juce::File& target)
{
    if (target == juce::File() || ! target.getParentDirectory().createDirectory())
        return false;

    return safewrite::writeFile (target, [&session] (const juce::File& temporary) {
        juce::int64 streamed = 0;
        {
            juce::FileOutputStream out (temporary, 16384); // the safe write's new, empty file
            if (! out.openedOk())
                return false;
            writeSessionSnapshot (session, out);
            out.flush();
            if (out.getStatus().failed())
                return false;
            streamed = out.getPosition();
        }
        // A full disk can take part of a write without an error: the file
        // must hold every byte streamed.
        return streamed >= sessionformat::shortestStream && temporary.getSize() == streamed;
    });
}
