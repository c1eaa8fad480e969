#pragma once

#include <string>
#include <vector>

// What a VST3 module's factory reports, read straight through the module's
// exports without any hosting framework in between.
struct Vst3ClassRecord
{
    std::string category, name, subCategories, vendor, version, sdkVersion;
    std::u16string name16, vendor16, version16;
    int cardinality = 0;
    unsigned classFlags = 0;
    std::vector<unsigned char> cid;
};

struct Vst3FactoryRecords
{
    std::string error; // empty when the module loaded and answered
    bool hasModuleEntry = false, hasModuleExit = false;
    std::string vendor, url, email;
    int flags = 0;
    std::vector<Vst3ClassRecord> classes;
};

Vst3FactoryRecords readVst3FactoryRecords (const std::string& modulePath);
