#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  Expected state blobs, written field by field with the literal values a
    test gives, in the stream conventions of the stored formats
    (little-endian, bools one byte, strings 0-terminated, float arrays with
    an int32 count). */
class BlobBytes
{
public:
    BlobBytes& i32 (int32_t v) { out.writeInt (v); return *this; }
    BlobBytes& i64 (int64_t v) { out.writeInt64 (v); return *this; }
    BlobBytes& f32 (float v) { out.writeFloat (v); return *this; }
    BlobBytes& f64 (double v) { out.writeDouble (v); return *this; }
    BlobBytes& b (bool v) { out.writeBool (v); return *this; }
    BlobBytes& str (const char* utf8) { out.writeString (juce::String::fromUTF8 (utf8)); return *this; }
    BlobBytes& raw (const void* data, size_t size) { out.write (data, size); return *this; }
    BlobBytes& floats (std::vector<float> values)
    {
        out.writeInt ((int) values.size());
        for (float v : values)
            out.writeFloat (v);
        return *this;
    }
    BlobBytes& bytes (const std::vector<uint8_t>& values)
    {
        out.writeInt ((int) values.size());
        out.write (values.data(), values.size());
        return *this;
    }

    juce::MemoryBlock block() const { return out.getMemoryBlock(); }
    size_t size() const { return out.getDataSize(); }

private:
    juce::MemoryOutputStream out;
};
