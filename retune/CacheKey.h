#pragma once

#include <memory>

/*  Identity of shared objects across the retune engine's jobs.

    A raw address is no identity: note operations make new results often,
    and a new object can take a freed one's address. Both tools here hold a
    weak reference instead. A weak reference keeps its control block alive,
    so no new object can share it; comparing by owner therefore never
    matches a new object at a freed object's address.

    Both comparisons read only pointers: no lock, no allocation, safe on
    any thread (the audio thread included) for objects that thread owns. */

/** True when both pointers (shared or weak) have the same owner, or both
    have none. */
template <typename A, typename B>
bool sameOwner (const A& a, const B& b) noexcept
{
    return ! a.owner_before (b) && ! b.owner_before (a);
}

/*  The object a cache entry was computed from: a weak reference plus the
    object's address. It matches a shared pointer when both are null, or
    when the pointer holds that very object (same address, same owner);
    it never matches a new object that happens to get a freed object's
    address. Assigning a shared pointer stores both. */
class CacheKey
{
public:
    CacheKey() = default;

    template <typename T>
    CacheKey (const std::shared_ptr<T>& object) noexcept : owner (object), address (object.get()) {}

    template <typename T>
    CacheKey& operator= (const std::shared_ptr<T>& object) noexcept
    {
        owner = object;
        address = object.get();
        return *this;
    }

    template <typename T>
    bool matches (const std::shared_ptr<T>& object) const noexcept
    {
        if (object == nullptr)
            return address == nullptr;
        return address == static_cast<const void*> (object.get()) && sameOwner (owner, object);
    }

    void clear() noexcept { *this = CacheKey(); }

private:
    std::weak_ptr<const void> owner;
    const void* address = nullptr;
};
