#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

/*  The standard error stream without the ONNX schema registry's duplicate
    registrations. Debian's runtime comes with a libonnx that registers the
    ONNX operator schemas itself on first use, and the runtime registers
    them again as it sets up its first session: every schema is then
    refused as "already registered" from the very file and line that
    registered it, some 630 lines of "Schema error: Trying to register
    schema with name ..." on every start. Those lines, and the empty line
    each is followed by, are dropped; every other line passes unchanged, so
    the runtime's real errors still reach stderr.

    Lines are held until their newline (the stream flushes after every
    insertion, in the middle of a line); at a flush, a partial line that
    cannot begin such a message is passed on at once. Any thread: one mutex
    guards the held line. */
class SchemaNoiseFilter final : public std::streambuf
{
public:
    explicit SchemaNoiseFilter (std::streambuf* target) : out (target) {}

    /** True for a duplicate registration's message, without its newline. */
    static bool isDuplicateRegistration (std::string_view line) noexcept;

    /** Puts a filter in front of std::cerr once per process; the filter
        stays for the life of the process (the stream is used until its
        very end). Call it before the runtime's first session; any thread. */
    static void installOnStandardError();

protected:
    int overflow (int c) override;
    std::streamsize xsputn (const char* s, std::streamsize n) override;
    int sync() override;

private:
    void take (char c);
    void endLine();

    std::streambuf* const out;
    std::mutex mutex;
    std::string line;
    bool afterDropped = false;
};
