#include "core/LinkFiles.h"

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linkfiles
{
namespace
{
bool statRegular (const juce::File& file, struct stat& info)
{
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// A regular file opened for reading without blocking, checked again on the
// descriptor; -1 when refused.
int openRegular (const juce::File& file)
{
    struct stat info {};
    if (! statRegular (file, info))
        return -1;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// The digits at text[i] on; i is left just past them.
size_t digitsAt (const char* text, size_t size, size_t& i)
{
    const auto first = i;
    while (i < size && juce::CharacterFunctions::isDigit (text[i]))
        ++i;
    return i - first;
}

// Reads the number that starts at text[i] (its first digit) and leaves i
// just past it. False when the framework's parser could overflow on it (it
// gathers the integer part in an int64 and the exponent in an int, and
// their values wrap): more than 18 integer digits or more than 4 exponent
// digits. Such a number is refused rather than read as another one.
bool numberFitsParser (const char* text, size_t size, size_t& i)
{
    constexpr size_t maxIntegerDigits = 18, maxExponentDigits = 4;
    if (digitsAt (text, size, i) > maxIntegerDigits)
        return false;
    if (i < size && text[i] == '.')
        digitsAt (text, size, ++i);
    if (i < size && (text[i] == 'e' || text[i] == 'E'))
    {
        if (++i < size && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digitsAt (text, size, i) > maxExponentDigits)
            return false;
    }
    return true;
}

class RegularFileStream final : public juce::InputStream
{
public:
    explicit RegularFileStream (int descriptor) : fd (descriptor)
    {
        struct stat info {};
        if (::fstat (fd, &info) == 0)
            length = (juce::int64) info.st_size;
    }

    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int bytes) override
    {
        if (bytes <= 0)
            return 0;
        int got = 0;
        while (got < bytes)
        {
            const auto n = ::pread (fd, static_cast<char*> (destination) + got, (size_t) (bytes - got), (off_t) position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (int) n;
            position += n;
        }
        return got;
    }

private:
    int fd;
    juce::int64 length = 0, position = 0;
};
} // namespace

FileFacts factsOf (const juce::File& file)
{
    FileFacts facts;
    struct stat info {};
    const auto path = file.getFullPathName();
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return facts;
    facts.exists = true;
    facts.regular = S_ISREG (info.st_mode);
    facts.folder = S_ISDIR (info.st_mode);
    facts.size = (juce::int64) info.st_size;
    facts.modified = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
    return facts;
}

bool setModificationTimeMs (const juce::File& file, juce::int64 milliseconds)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // the access time stays
    times[1].tv_sec = (time_t) (milliseconds / 1000);
    times[1].tv_nsec = (long) (milliseconds % 1000) * 1000000L;
    return ::utimensat (AT_FDCWD, path.toRawUTF8(), times, 0) == 0;
}

bool isReadableRegularFile (const juce::File& file)
{
    struct stat info {};
    return statRegular (file, info) && ::access (file.getFullPathName().toRawUTF8(), R_OK) == 0;
}

bool isPlainRegularFile (const juce::File& file)
{
    struct stat info {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    const int fd = openRegular (file);
    if (fd < 0)
        return std::nullopt;
    RegularFileStream in (fd);
    const auto size = in.getTotalLength();
    if (size < 0 || size > maxBytes)
        return std::nullopt;

    juce::MemoryBlock bytes;
    // One byte more than the size shows a file that grew meanwhile, fewer
    // bytes one that shrank: either is not the file whole, and is refused.
    bytes.setSize ((size_t) size + 1);
    const int got = in.read (bytes.getData(), (int) size + 1);
    if (got != size)
        return std::nullopt;
    bytes.setSize ((size_t) got);
    return bytes;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    const int fd = openRegular (file);
    if (fd < 0)
        return nullptr;
    return std::make_unique<RegularFileStream> (fd);
}

juce::var parseJson (const juce::MemoryBlock& bytes, int maxDepth)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max()
        || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return {};

    // The parser takes strings in double and in single quotes: a string
    // ends only at the quote that opened it.
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return {};
        }
        else if (c == ']' || c == '}')
            --depth;
        else if (juce::CharacterFunctions::isDigit (c))
        {
            // Outside strings a digit starts a number, read whole here.
            if (! numberFitsParser (text, size, i))
                return {};
            --i; // i is just past the number
        }
    }

    juce::var result;
    if (juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), result).failed())
        return {};
    return result;
}

bool makePrivateFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;
    const auto parent = folder.getParentDirectory();
    if (! parent.isDirectory() && ! parent.createDirectory())
        return false;
    // Made private from the start, never opened to others first.
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    const auto nobodyElseWrites = [&info] { return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0; };
    if (::lstat (path.toRawUTF8(), &info) != 0 || ! nobodyElseWrites())
        return false;
    if ((info.st_mode & 0777) == 0700)
        return true;

    // The user's own folder that others may read but never could write into
    // (one the companion device made with the usual mode): nothing of theirs
    // can be in it, so it is closed to them now. Opened without following a
    // symlink, so that the mode changes on the folder just looked at.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool closed = ::fstat (fd, &info) == 0 && nobodyElseWrites() && ::fchmod (fd, 0700) == 0;
    ::close (fd);
    return closed;
}

bool deleteRegularFile (const juce::File& file)
{
    if (! isPlainRegularFile (file))
        return true;
    return ::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT;
}
} // namespace linkfiles
