// The standard error stream without the schema registry's duplicate
// registrations (analysis/SchemaNoiseFilter.h).

#include "analysis/SchemaNoiseFilter.h"

#include <iostream>
#include <mutex>

namespace
{
constexpr std::string_view kPrefix = "Schema error: Trying to register schema with name ";
constexpr std::string_view kDuplicate = ", but it is already registered from file ";
} // namespace

bool SchemaNoiseFilter::isDuplicateRegistration (std::string_view line) noexcept
{
    // Both parts are required, so a schema error with the same beginning but another cause still
    // gets through.
    return line.starts_with (kPrefix) && line.find (kDuplicate) != std::string_view::npos;
}

void SchemaNoiseFilter::installOnStandardError()
{
    static std::once_flag once;
    std::call_once (once, [] {
        // Never deleted: the stream writes through it until the process ends.
        std::cerr.rdbuf (new SchemaNoiseFilter (std::cerr.rdbuf()));
    });
}

int SchemaNoiseFilter::overflow (int c)
{
    // No put area is ever set, so characters arrive here or in xsputn. An end-of-file argument
    // carries no character and is answered with a success value.
    if (c == traits_type::eof())
        return traits_type::not_eof (c);
    const std::lock_guard<std::mutex> lock (mutex);
    take (traits_type::to_char_type (c));
    return c;
}

std::streamsize SchemaNoiseFilter::xsputn (const char* s, std::streamsize n)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (std::streamsize i = 0; i < n; ++i)
        take (s[i]);
    return n;
}

int SchemaNoiseFilter::sync()
{
    // take and endLine do not lock; their callers hold the mutex.
    const std::lock_guard<std::mutex> lock (mutex);
    // A partial line that cannot begin a duplicate's message goes out now.
    const std::string_view held (line);
    // Compares whichever is shorter: a held "Schema er" may still grow into the message and waits,
    // while "Warning" goes out.
    const bool mayBeDuplicate = held.size() < kPrefix.size() ? kPrefix.starts_with (held) : held.starts_with (kPrefix);
    if (! line.empty() && ! mayBeDuplicate)
    {
        out->sputn (line.data(), (std::streamsize) line.size());
        line.clear();
        afterDropped = false;
    }
    // The target is flushed even when a partial line stays held.
    return out->pubsync();
}

void SchemaNoiseFilter::take (char c)
{
    if (c == '\n')
    {
        endLine();
        return;
    }
    line.push_back (c);
}

void SchemaNoiseFilter::endLine()
{
    // Drops the message and one empty line directly after it; a second empty line passes.
    const bool drop = isDuplicateRegistration (line) || (afterDropped && line.empty());
    if (! drop)
    {
        line.push_back ('\n');
        out->sputn (line.data(), (std::streamsize) line.size());
    }
    // Must be worked out before the line is cleared.
    afterDropped = drop && ! line.empty();
    line.clear();
}
