#pragma once

#include <cstdlib>
#include <optional>
#include <string>

/** Sets (or, with nullopt, removes) an environment variable for a test and
    restores the earlier value when it goes. */
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, std::optional<std::string> value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = old;
        if (value)
            ::setenv (variable, value->c_str(), 1);
        else
            ::unsetenv (variable);
    }

    ~ScopedEnv()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
