#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

/*  A per-frame buffer of an analysed take that copies share.

    Design notes
    - Copying the holder copies a pointer: both copies read the same
      buffer. Readers see a const vector (size, empty, [], begin/end, data,
      front/back, or the vector itself), so code written for a vector reads
      it unchanged.
    - A buffer is written only while one holder owns it, before the result
      holding it is published: `write()` gives the vector to change, first
      copying it when another holder shares it, so a change never reaches
      another copy. Assigning a vector replaces the buffer.
    - Never null: a default holder reads as an empty vector.
    - Like the result that holds it, a holder is read by any thread and
      written only by the thread that made it, before publication. */
template <typename T>
class SharedFrames
{
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    SharedFrames() = default;
    SharedFrames (std::vector<T> values) : buffer (std::make_shared<std::vector<T>> (std::move (values))) {}
    SharedFrames (std::initializer_list<T> values) : buffer (std::make_shared<std::vector<T>> (values)) {}

    SharedFrames& operator= (std::vector<T> values)
    {
        buffer = std::make_shared<std::vector<T>> (std::move (values));
        return *this;
    }
    SharedFrames& operator= (std::initializer_list<T> values)
    {
        buffer = std::make_shared<std::vector<T>> (values);
        return *this;
    }

    const std::vector<T>& get() const noexcept { return buffer != nullptr ? *buffer : empty_(); }
    operator const std::vector<T>&() const noexcept { return get(); }

    size_t size() const noexcept { return get().size(); }
    bool empty() const noexcept { return get().empty(); }
    const T& operator[] (size_t i) const noexcept { return get()[i]; }
    const T& at (size_t i) const { return get().at (i); }
    const T* data() const noexcept { return get().data(); }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    const_iterator cbegin() const noexcept { return get().cbegin(); }
    const_iterator cend() const noexcept { return get().cend(); }
    const T& front() const noexcept { return get().front(); }
    const T& back() const noexcept { return get().back(); }

    /** The buffer to change, this holder's own: a copy of the shared one
        when another holder reads it too. The thread that owns the result,
        before it is published. */
    std::vector<T>& write()
    {
        if (buffer == nullptr)
            buffer = std::make_shared<std::vector<T>>();
        else if (buffer.use_count() > 1)
            buffer = std::make_shared<std::vector<T>> (*buffer);
        return *buffer;
    }

    /** Whether both read the same buffer (a copy that changed neither). Any thread. */
    bool sharesWith (const SharedFrames& other) const noexcept { return buffer == other.buffer; }

    bool operator== (const SharedFrames& other) const { return buffer == other.buffer || get() == other.get(); }
    bool operator== (const std::vector<T>& other) const { return get() == other; }

private:
    static const std::vector<T>& empty_() noexcept
    {
        static const std::vector<T> none;
        return none;
    }

    std::shared_ptr<std::vector<T>> buffer;
};
