#pragma once

#include <memory>

/*  The identity of the object a cached value was made from: a weak
    reference plus the object's address.

    A key matches a shared pointer when both are null, or when the pointer
    holds the same address in the same ownership as the key. The weak
    reference keeps the old owner's control block allocated, so no new
    owner can ever compare equal to it: an object made later at a freed
    object's address never matches. The key does not keep the object alive.

    Any element type: the key forgets the type, so one key type serves every
    cache. Matching and clearing take no lock and allocate nothing; a key is
    a plain value owned by one thread (the Retuner thread for the per-take
    caches). */
class CacheKey
{
public:
    CacheKey() = default;

    /** Remembers object (null clears the key). */
    template <typename T>
    CacheKey& operator= (const std::shared_ptr<T>& object) noexcept
    {
        owner = object;
        address = object.get();
        return *this;
    }

    /** True when object is the remembered one, or both are null. */
    template <typename T>
    bool matches (const std::shared_ptr<T>& object) const noexcept
    {
        const void* other = object.get();
        if (address == nullptr || other == nullptr)
            return address == nullptr && other == nullptr;
        return address == other && ! owner.owner_before (object) && ! object.owner_before (owner);
    }

    void clear() noexcept
    {
        owner.reset();
        address = nullptr;
    }

private:
    std::weak_ptr<const void> owner;
    const void* address = nullptr; // compared only, never read through
};
