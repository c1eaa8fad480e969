// The seed writer: velmora_fuzz_seeds SEEDS [REGRESSIONS]
//
// Writes the valid inputs of every fuzz target (fuzz/inputs/ValidInputs.h)
// into SEEDS/<target>/ and, when a second folder is given, the hostile
// inputs (fuzz/inputs/HostileInputs.h) into REGRESSIONS/<target>/. Files of
// other names in those folders (inputs that fuzzing found) stay.

#include "inputs/HostileInputs.h"
#include "inputs/ValidInputs.h"
#include "targets/FuzzScratch.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
void writeAll (const std::vector<validinputs::Input>& inputs, const juce::File& folder)
{
    for (const auto& input : inputs)
    {
        const auto file = folder.getChildFile (input.target).getChildFile (input.name);
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (input.bytes.getData(), input.bytes.getSize()))
        {
            std::cerr << "velmora_fuzz_seeds: cannot write " << file.getFullPathName() << "\n";
            std::exit (1);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: velmora_fuzz_seeds SEEDS [REGRESSIONS]\n";
        return 2;
    }
    const auto folderOf = [] (const char* path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };
    fuzzscratch::useAsHome(); // the processors that write the states save their settings there
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    writeAll (validinputs::seeds(), folderOf (argv[1]));
    if (argc == 3)
        writeAll (hostileinputs::all(), folderOf (argv[2]));
    return 0;
}
