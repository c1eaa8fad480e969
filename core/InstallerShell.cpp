/*
 * Judges a file's signature by asking Windows PowerShell, and starts the file on Windows.
 * checkSigner builds the command with signerCommand, runs it through runAndWait and hands the
 * printed text to signatureAccepted, so the verdict rests on that text alone. open does not look
 * at the signature itself: the caller has to act on checkSigner's answer first.
 */
#include "core/InstallerShell.h"

#include <algorithm>

namespace
{
const juce::juce_wchar singleQuotes[] = { 0x27, 0x2018, 0x2019, 0x201a, 0x201b };

/** Windows PowerShell in the Windows system folder; no file where there is
    no Windows system folder. */
juce::File windowsPowerShell()
{
   #if JUCE_WINDOWS
    // Built as a full path from the system folder, so that no search path decides which program
    // runs.
    const auto system = juce::File::getSpecialLocation (juce::File::windowsSystemDirectory);
    if (system.getFullPathName().isNotEmpty())
        return system.getChildFile ("WindowsPowerShell").getChildFile ("v1.0").getChildFile ("powershell.exe");
   #endif
    return {};
}

class SystemShell final : public InstallerShell
{
public:
    explicit SystemShell (juce::String name) : signerName (std::move (name)) {}

    Signer checkSigner (const juce::File& installer, const std::function<bool()>& stopRequested) override
    {
        const auto powerShell = windowsPowerShell();
        if (powerShell.getFullPathName().isEmpty() || ! powerShell.existsAsFile())
            return Signer::uncheckable;

        juce::String output;
        // The exit code is not needed here: a run that did not start, was stopped or took too long
        // leaves output empty, and empty text is refused.
        runAndWait ({ powerShell.getFullPathName(), "-NoProfile", "-NonInteractive", "-Command",
                      signerCommand (installer.getFullPathName()) },
                    output, stopRequested);
        return signatureAccepted (output, signerName) ? Signer::accepted : Signer::refused;
    }

    void open (const juce::File& installer) override
    {
       #if JUCE_WINDOWS
        installer.startAsProcess();
       #else
        juce::ignoreUnused (installer); // there is no installer to run here
       #endif
    }

private:
    const juce::String signerName;
};

/** The subject's parts at the commas outside double quotes. */
juce::StringArray subjectParts (const juce::String& subject)
{
    juce::StringArray parts;
    juce::String part;
    bool quoted = false;
    for (auto c : subject)
    {
        if (c == '"')
            quoted = ! quoted;
        // With A and B for names, CN="A, B", C=US splits into CN="A, B" and C=US with a leading
        // space, which signatureAccepted trims.
        if (c == ',' && ! quoted)
        {
            parts.add (part);
            part.clear();
        }
        else
            part += juce::String::charToString (c);
    }
    // No comma follows the last part, so it is added here; an empty subject gives one empty part.
    parts.add (part);
    return parts;
}

juce::String withoutEnclosingQuotes (const juce::String& s)
{
    return s.length() >= 2 && s.startsWithChar ('"') && s.endsWithChar ('"') ? s.substring (1, s.length() - 1) : s;
}
} // namespace

std::shared_ptr<InstallerShell> systemInstallerShell (const juce::String& signerName)
{
    return std::make_shared<SystemShell> (signerName);
}

juce::String signerCommand (const juce::String& path)
{
    juce::String quoted;
    for (auto c : path)
    {
        const auto s = juce::String::charToString (c);
        // The path stands between single quotes in the command, where a doubled quote is read as
        // one: it's.exe becomes it''s.exe.
        quoted += std::find (std::begin (singleQuotes), std::end (singleQuotes), c) != std::end (singleQuotes) ? s + s : s;
    }
    return "$s = Get-AuthenticodeSignature -LiteralPath '" + quoted
           + "'; $s.Status.ToString() + '|' + $s.SignerCertificate.Subject";
}

bool signatureAccepted (const juce::String& output, const juce::String& signerName)
{
    const auto text = output.trim();
    // An empty signerName is refused, since it would otherwise match a bare "CN=" part.
    if (! text.startsWith ("Valid|") || signerName.isEmpty())
        return false;
    const auto plain = "CN=" + signerName;
    const auto inQuotes = "CN=\"" + signerName + "\"";
    for (const auto& part : subjectParts (text.fromFirstOccurrenceOf ("|", false, false)))
    {
        const auto trimmed = part.trim();
        // The whole part must be equal: signer A does not match CN=A B. Quotes may enclose the
        // whole part or the name only.
        if (withoutEnclosingQuotes (trimmed) == plain || trimmed == inQuotes)
            return true;
    }
    return false;
}

int runAndWait (const juce::StringArray& arguments, juce::String& output,
                const std::function<bool()>& stopRequested, int rounds)
{
    // Cleared first, so that each return of -1 below leaves no text of an earlier run.
    output.clear();
    // A program that is not there would start here as a child that fails at once.
    if (arguments.isEmpty()
        || (juce::File::isAbsolutePath (arguments[0]) && ! juce::File (arguments[0]).existsAsFile()))
        return -1;
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    bool ended = false;
    for (int round = 0; round < rounds && ! ended; ++round)
    {
        // Up to 50 sleeps of 2 ms make a round; the default 600 rounds come to about a minute, or
        // more when sleeps overrun.
        for (int waited = 0; waited < 100 && ! ended; waited += 2)
        {
            ended = ! process.isRunning();
            if (! ended)
                juce::Thread::sleep (2);
        }
        // Asked only while the child still runs: one that ended in this round keeps its result.
        if (! ended && stopRequested != nullptr && stopRequested())
        {
            process.kill();
            return -1;
        }
    }

    // Reading the output of a process still running would block until it ends.
    if (! ended)
    {
        process.kill();
        return -1;
    }
    output = process.readAllProcessOutput();
    return (int) process.getExitCode();
}
