#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/*  What the updater asks of the system about a downloaded installer: is it
    signed by the maker, and open it. The program uses systemInstallerShell(),
    which asks Windows PowerShell for the installer's Authenticode signature;
    where there is no Windows PowerShell (on Linux, always) the signature
    cannot be checked and nothing is ever opened. The tests use a fake. */
class InstallerShell
{
public:
    enum class Signer
    {
        accepted,    ///< a valid signature of the maker
        refused,     ///< not valid, or someone else's
        uncheckable, ///< there is no Windows PowerShell to ask
    };

    virtual ~InstallerShell() = default;

    /** Checks the installer's signer. stopRequested is polled while waiting,
        so a shutdown is not held up. Updater thread. */
    virtual Signer checkSigner (const juce::File& installer, const std::function<bool()>& stopRequested) = 0;

    /** Opens the checked installer with the system shell. Updater thread. */
    virtual void open (const juce::File& installer) = 0;
};

/** The system's shell; signerName is the expected code-signing subject's
    common name. */
std::shared_ptr<InstallerShell> systemInstallerShell (const juce::String& signerName);

/** The PowerShell command that prints "<status>|<signer subject>" for the
    file at path, with each single-quote character of the path (', and the
    typographic U+2018, U+2019, U+201A and U+201B, which PowerShell also
    reads as quotes) doubled. */
juce::String signerCommand (const juce::String& path);

/** Whether PowerShell's trimmed output names a valid signature whose
    subject has the common name signerName (written plain or in double
    quotes; commas inside double quotes do not split the subject). */
bool signatureAccepted (const juce::String& output, const juce::String& signerName);

/** Runs a child process (its standard output and error into one pipe) and
    waits up to rounds times 100 ms, polling every 2 ms; stopRequested is
    asked after each round. Returns the exit code with the output, or -1
    with no output when it did not start, was stopped, or was still running
    after the last round (then it is terminated). The thread that calls it. */
int runAndWait (const juce::StringArray& arguments, juce::String& output,
                const std::function<bool()>& stopRequested, int rounds = 600);
