/*
 * Loads a VST3 module with dlopen, calls its exported functions and copies what its factory says
 * about itself and its classes into plain records. The order is fixed: load, ModuleEntry, factory
 * calls, release of the interfaces, ModuleExit, dlclose. Strings are copied as they are read,
 * because nothing that points into the module may be used once it is unloaded. Failures come back
 * as text in the error field.
 */
#include "Vst3FactoryRecords.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

namespace
{
std::u16string fromString16 (const Steinberg::char16* text)
{
    std::u16string s;
    for (; *text != 0; ++text)
        s.push_back (static_cast<char16_t> (*text));
    return s;
}
} // namespace

Vst3FactoryRecords readVst3FactoryRecords (const std::string& modulePath)
{
    using namespace Steinberg;
    Vst3FactoryRecords out;

    void* module = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        out.error = std::string ("dlopen failed: ") + dlerror();
        return out;
    }

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    auto entry = reinterpret_cast<EntryFn> (dlsym (module, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFn> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (module, "GetPluginFactory"));
    // Set before the check below, so that a caller can tell which export was missing even when the
    // read fails.
    out.hasModuleEntry = entry != nullptr;
    out.hasModuleExit = exit != nullptr;

    // The tests run left to right, so entry is called just when both pointers are there. A module
    // that refuses entry is closed without a call to ModuleExit.
    if (getFactory == nullptr || entry == nullptr || ! entry (module))
    {
        out.error = "the module has no working GetPluginFactory/ModuleEntry";
        dlclose (module);
        return out;
    }

    if (IPluginFactory* factory = getFactory())
    {
        PFactoryInfo info {};
        factory->getFactoryInfo (&info);
        out.vendor = info.vendor;
        out.url = info.url;
        out.email = info.email;
        out.flags = info.flags;

        IPluginFactory2* factory2 = nullptr;
        factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));
        IPluginFactory3* factory3 = nullptr;
        factory->queryInterface (IPluginFactory3_iid, reinterpret_cast<void**> (&factory3));

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            Vst3ClassRecord record;
            PClassInfo plain {};
            factory->getClassInfo (i, &plain);
            record.category = plain.category;
            record.name = plain.name;
            record.cardinality = plain.cardinality;
            // The ID is raw bytes that may include zeros, so it is copied by length and not as a
            // string.
            record.cid.assign (plain.cid, plain.cid + sizeof (plain.cid));

            PClassInfo2 second {};
            // Without this interface the pointer stays null and the record keeps its empty or zero
            // defaults.
            if (factory2 != nullptr && factory2->getClassInfo2 (i, &second) == kResultOk)
            {
                record.subCategories = second.subCategories;
                record.vendor = second.vendor;
                record.version = second.version;
                record.sdkVersion = second.sdkVersion;
                record.classFlags = second.classFlags;
            }

            PClassInfoW wide {};
            if (factory3 != nullptr && factory3->getClassInfoUnicode (i, &wide) == kResultOk)
            {
                record.name16 = fromString16 (wide.name);
                record.vendor16 = fromString16 (wide.vendor);
                record.version16 = fromString16 (wide.version);
            }
            out.classes.push_back (std::move (record));
        }

        // The release code lives in the module, so each interface obtained has to be given back
        // before ModuleExit and dlclose.
        if (factory3 != nullptr)
            factory3->release();
        if (factory2 != nullptr)
            factory2->release();
        factory->release();
    }
    else
    {
        out.error = "GetPluginFactory returned null";
    }

    exit();
    dlclose (module);
    return out;
}
