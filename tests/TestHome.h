#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

/*  Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR at a fresh
    temporary folder (kept in VELMORA_TEST_HOME, so child processes of a test
    share it): tests running in parallel processes never see each other's
    files. Call first thing in main, before anything reads the environment. */
inline void useTemporaryHome()
{
    const char* given = std::getenv ("VELMORA_TEST_HOME");
    std::string home = given != nullptr ? given : "";
    if (home.empty())
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr ? tmp : "/tmp") + "/velmora-test-XXXXXX";
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();
        home = pattern;
        setenv ("VELMORA_TEST_HOME", home.c_str(), 1);

        // Registered before any singleton exists, so it runs after they have
        // written their last files at exit.
        static std::string created;
        created = home;
        std::atexit ([] { std::error_code ignored; std::filesystem::remove_all (created, ignored); });
    }
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    const auto tmp = home + "/tmp";
    std::filesystem::create_directories (tmp);
    setenv ("TMPDIR", tmp.c_str(), 1);
}
