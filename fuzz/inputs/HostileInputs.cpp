#include "HostileInputs.h"

#include "ValidInputs.h"

#include <cstring>

namespace hostileinputs
{
namespace
{
juce::MemoryBlock text (const char* utf8)
{
    return { utf8, std::strlen (utf8) };
}

juce::MemoryBlock cut (juce::MemoryBlock bytes, size_t size)
{
    bytes.setSize (size);
    return bytes;
}

/** Where the pattern's bytes first occur in block. */
size_t offsetOf (const juce::MemoryBlock& block, const void* pattern, size_t size)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    for (size_t at = 0; at + size <= block.getSize(); ++at)
        if (std::memcmp (bytes + at, pattern, size) == 0)
            return at;
    std::abort();
}

/** Where the values first occur in block as little-endian doubles. */
size_t offsetOfDoubles (const juce::MemoryBlock& block, std::initializer_list<double> values)
{
    juce::MemoryOutputStream pattern;
    for (const double v : values)
        pattern.writeDouble (v);
    return offsetOf (block, pattern.getData(), pattern.getDataSize());
}

void bigEndian (juce::MemoryOutputStream& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.writeByte ((char) (value >> (8 * i)));
}

/** A FLAC stream of its STREAMINFO block and a padding block of
    paddingBytes: no audio frames at all, whatever the header claims. */
juce::MemoryBlock flacHeader (uint64_t rate, uint64_t channels, uint64_t bits, uint64_t samples, size_t paddingBytes)
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte (0);      // STREAMINFO, not the last block
    bigEndian (out, 34, 3); // its length
    bigEndian (out, 4096, 2);
    bigEndian (out, 4096, 2);
    bigEndian (out, 0, 3); // frame sizes unknown
    bigEndian (out, 0, 3);
    bigEndian (out, rate << 44 | (channels - 1) << 41 | (bits - 1) << 36 | samples, 8);
    for (int i = 0; i < 16; ++i) // no MD5
        out.writeByte (0);
    out.writeByte ((char) 0x81); // PADDING, the last block
    bigEndian (out, paddingBytes, 3);
    for (size_t i = 0; i < paddingBytes; ++i)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A 60-byte WAVE_FORMAT_EXTENSIBLE header of one 16-bit channel and no
    data chunk, whose channel mask is the given one. */
juce::MemoryBlock extensibleWav (uint32_t channelMask)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (52);
    out.write ("WAVEfmt ", 8);
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    out.writeShort (1);     // channels
    out.writeInt (8000);    // rate
    out.writeInt (16000);   // bytes a second
    out.writeShort (2);     // block align
    out.writeShort (16);    // bits
    out.writeShort (22);    // extension size
    out.writeShort (16);    // valid bits
    out.writeInt ((int) channelMask);
    const uint8_t pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, sizeof (pcm));
    return out.getMemoryBlock();
}

/** The 14-byte MP3 frame that sends the framework's decoder past its
    intensity-stereo table. */
juce::MemoryBlock mp3Frame()
{
    juce::MemoryOutputStream out;
    if (! juce::Base64::convertFromBase64 (out, "/+PYWAAAAAAAAAAA0tI="))
        std::abort();
    return out.getMemoryBlock();
}

juce::MemoryBlock decodeSettings (const char* settle, const char* quantile)
{
    auto s = juce::String (R"({"decode": {"onset": 0.5, "inside": 0.5, "offset": 0.6, "min_note": 0.03, "settle": )") + settle
             + R"(, "min_gap": 0.05})";
    if (quantile != nullptr)
        s << R"(, "adaptive": {"alpha": 0.8, "quantile": )" << quantile << R"(, "lo": 0.03})";
    s << "}\n";
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}
} // namespace

std::vector<validinputs::Input> all()
{
    using namespace validinputs;
    const auto main = tone (0.3);
    const auto flac = takeFlac (main, {});
    const auto blob = analysisBlob (0.3, flac, main, takeRate);

    // 518,400,000 samples of two channels at 48 kHz (three hours) in 46 bytes,
    // and the same block in a blob whose analysis is three hours long (its
    // take read last: 10,800 samples at 1 Hz, so that the writer keeps it).
    const auto hugeClaim = flacHeader (48000, 2, 24, 518400000, 0);
    const auto hugeBlob = analysisBlob (10800.0, hugeClaim, std::vector<float> (10800), 1.0);

    const auto states = std::vector<juce::MemoryBlock> { settingsBlob(), blob };
    const auto wholeArchive = archive (states);
    const auto secondIds = offsetOf (wholeArchive, "modification-2", 14) + 5;

    const uint8_t badUtf8[] = { 0xff, 0xff, 0x7e, 0xff, 0xff, 0xff };

    return {
        { "state-blob", "cut-in-header.bin", cut (blob, 30) },
        { "state-blob", "cut-in-second-note.bin", cut (blob, offsetOfDoubles (blob, { 0.1, 0.08 }) + 12) },
        { "state-blob", "three-hour-take-claim.bin", hugeBlob },
        { "state-applied", "cut-in-second-note.bin", cut (blob, offsetOfDoubles (blob, { 0.1, 0.08 }) + 12) },
        { "take-file", "flac-999999hz-8ch.flac", flacHeader (999999, 8, 16, 60000000, 40000) },
        { "take-file", "mp3-intensity-stereo.mp3", mp3Frame() },
        { "take-file", "wav-channel-mask-bit-31.wav", extensibleWav (0x80000000u) },
        { "take-cache", "mp3-intensity-stereo.mp3", mp3Frame() },
        { "embedded-take", "three-hour-claim.flac", hugeClaim },
        { "session-stream", "level-1000db.bin", session (settingsBlob(), 1000.0f, false) },
        { "ara-archive", "cut-in-ids.bin", cut (wholeArchive, secondIds) },
        { "voice-profile", "malformed-utf8.json", juce::MemoryBlock (badUtf8, sizeof (badUtf8)) },
        { "voice-profile", "compare-5.json", voiceProfile (5) },
        { "link-clip-list", "tempo-20-digits.json", text (R"({"tempo": 18446744073709551736, "clips": []})") },
        { "link-clip-list", "tempo-10-digit-exponent.json", text (R"({"tempo": 1.2e4294967298, "clips": []})") },
        { "model-config", "settle-negative.json", decodeSettings ("-2.03", nullptr) },
        { "model-config", "settle-1e300.json", decodeSettings ("1e300", nullptr) },
        { "model-config", "settle-nan.json", decodeSettings ("nan", nullptr) },
        { "model-config", "quantile-nan.json", decodeSettings ("0.03", "nan") },
    };
}
} // namespace hostileinputs
