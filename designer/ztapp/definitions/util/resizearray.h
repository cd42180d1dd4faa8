// Growable storage under the program's string lists: Resizable, a byte buffer, and ResizeArray, an
// array of entries with the list's own growth rule, both on standard containers.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// A byte buffer. grow(0) frees it; growing keeps the old bytes, and a buffer made from nothing is
// cleared to zero.
class Resizable {
public:
    explicit Resizable(std::size_t size = 0) : m_bytes(size, 0) {}
    virtual ~Resizable() = default;

    void grow(std::size_t newSize)
    {
        if (newSize == 0)
            std::vector<char>().swap(m_bytes);
        else
            m_bytes.resize(newSize, 0);
    }
    char* data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::vector<char> m_bytes;
};

// An array of entries that reserves room as the program always has: 252 bytes of 4-byte slots at
// first, doubled whenever the count * 4 + 4 reaches the reserved size (62 entries fit before the
// first doubling). Indexes outside the range are ignored by the mutators.
template <typename T>
class ResizeArray {
public:
    static constexpr int kInitialBytes = 252;
    static constexpr int kSlotBytes = 4;

    ResizeArray() { m_items.reserve(kInitialBytes / kSlotBytes); }

    int count() const { return static_cast<int>(m_items.size()); }
    int byteSize() const { return m_byteSize; }

    int add(T v)
    {
        makeRoom();
        m_items.push_back(std::move(v));
        return count();
    }
    // 0 <= idx <= count; later entries move up. False when idx is outside.
    bool insert(T v, int idx)
    {
        if (idx < 0 || idx > count())
            return false;
        makeRoom();
        m_items.insert(m_items.begin() + idx, std::move(v));
        return true;
    }
    // 1 + index of the first equal entry at or after start; 0 when none.
    int find(const T& v, int start = 0) const
    {
        for (int i = start < 0 ? 0 : start; i < count(); ++i)
            if (m_items[static_cast<std::size_t>(i)] == v)
                return i + 1;
        return 0;
    }
    int removeValue(const T& v)
    {
        int at = find(v);
        if (!at)
            return 0;
        remove(at - 1);
        return 1;
    }
    void remove(int idx)
    {
        if (idx >= 0 && idx < count())
            m_items.erase(m_items.begin() + idx);
    }
    void clear() { m_items.clear(); }

    T& operator[](int i) { return m_items[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return m_items[static_cast<std::size_t>(i)]; }
    bool valid(int i) const { return i >= 0 && i < count(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    void makeRoom()
    {
        if (m_byteSize == 0)
            m_byteSize = kInitialBytes;
        else if (count() * kSlotBytes + kSlotBytes >= m_byteSize)
            m_byteSize *= 2;
        m_items.reserve(static_cast<std::size_t>(m_byteSize / kSlotBytes));
    }

    std::vector<T> m_items;
    int m_byteSize = kInitialBytes;
};
