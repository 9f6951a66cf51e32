#pragma once

// Bytes appended through a pointer into room taken ahead: an append is a bounds check and a copy,
// where QByteArray goes its general insert path for every piece. A string literal's length is
// known when compiled. The room grows by doubling and is kept when the buffer is emptied.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <memory>

class TfrxByteBuffer
{
public:
    template <size_t N>
    TfrxByteBuffer &operator+=(const char (&literal)[N])
    {
        append(literal, qsizetype(N - 1));
        return *this;
    }
    TfrxByteBuffer &operator+=(QByteArrayView bytes)
    {
        append(bytes.data(), bytes.size());
        return *this;
    }
    TfrxByteBuffer &operator+=(const TfrxByteBuffer &other)
    {
        append(other.Data(), other.Size());
        return *this;
    }
    TfrxByteBuffer &operator+=(char c)
    {
        if (FPos == FEnd)
            Grow(1);
        *FPos++ = c;
        return *this;
    }
    // Named as QByteArray's, so that code appending to either is written once.
    void append(const char *bytes, qsizetype n)
    {
        if (FEnd - FPos < n)
            Grow(n);
        if (n > 0)
            std::memcpy(FPos, bytes, size_t(n));
        FPos += n;
    }

    const char *Data() const { return FBegin.get(); }
    qsizetype Size() const { return FPos - FBegin.get(); }
    bool IsEmpty() const { return FPos == FBegin.get(); }
    QByteArrayView View() const { return QByteArrayView(Data(), Size()); }
    QByteArray Mid(qsizetype from) const { return QByteArray(Data() + from, Size() - from); }
    // Keeps the first n bytes (n no more than Size()).
    void Truncate(qsizetype n) { FPos = FBegin.get() + n; }
    // The bytes from "from" on replaced by the length bytes at "at" after them.
    void Cut(qsizetype from, qsizetype at, qsizetype length)
    {
        std::memmove(FBegin.get() + from, FBegin.get() + at, size_t(length));
        FPos = FBegin.get() + from + length;
    }
    // Empty, the room kept.
    void Clear() { FPos = FBegin.get(); }
    // Empty, the room given back.
    void Release()
    {
        FBegin.reset();
        FPos = FEnd = nullptr;
    }
    void Reserve(qsizetype n)
    {
        if (FEnd - FBegin.get() < n)
            Grow(n - Size());
    }

private:
    // Room for n more bytes at least.
    void Grow(qsizetype n)
    {
        const qsizetype size = Size();
        const qsizetype capacity = std::max<qsizetype>({size + n, 2 * (FEnd - FBegin.get()), 256});
        std::unique_ptr<char[]> bigger(new char[size_t(capacity)]);
        if (size > 0)
            std::memcpy(bigger.get(), FBegin.get(), size_t(size));
        FBegin = std::move(bigger);
        FPos = FBegin.get() + size;
        FEnd = FBegin.get() + capacity;
    }

    std::unique_ptr<char[]> FBegin;
    char *FPos = nullptr;
    char *FEnd = nullptr;
};
