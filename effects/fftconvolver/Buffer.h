#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

namespace fftconvolver
{
// Buffer owns one zero-filled array and knows its size; it does not grow by itself. A size of 0
// means "not used" to the convolvers, which test their stages by the sizes of their buffers.
template <typename T>
class Buffer
{
public:
    Buffer() = default;
    explicit Buffer (size_t n) { resizeZeroed (n); }
    virtual ~Buffer() { release(); }

    Buffer (const Buffer&) = delete;
    Buffer& operator= (const Buffer&) = delete;

    // A new size replaces the array; either way all n elements end up 0.
    // allocates: when n differs from the present size
    void resizeZeroed (size_t n)
    {
        if (n != count)
        {
            release();
            if (n > 0)
            {
                elements = new T[n];
                count = n;
            }
        }
        clear();
    }

    void release() noexcept
    {
        delete[] elements;
        elements = nullptr;
        count = 0;
    }

    // audio thread
    void clear() noexcept
    {
        if (count > 0)
            std::memset (elements, 0, count * sizeof (T));
    }

    // audio thread
    void swap (Buffer& other) noexcept
    {
        std::swap (elements, other.elements);
        std::swap (count, other.count);
    }

    T* data() noexcept { return elements; }
    const T* data() const noexcept { return elements; }
    size_t size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }
    T& operator[] (size_t i) noexcept { return elements[i]; }
    const T& operator[] (size_t i) const noexcept { return elements[i]; }

private:
    T* elements = nullptr;
    size_t count = 0;
};
} // namespace fftconvolver
