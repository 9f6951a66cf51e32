/*
 * Keeps a bit set packed eight to a byte, with bit i in byte i / 8 at position i % 8, lowest bit
 * first. The unused high bits of the last byte stay zero: operations that could set them end with
 * Trunc. Counting, searching and saving work on whole bytes and depend on that.
 */
#include "report/excel/BitArray.h"

#include <array>

#include "platform/rtl/Exceptions.h"

namespace {

// Set bits of each byte value, built once.
const std::array<quint8, 256>& BitCounts()
{
    static const std::array<quint8, 256> table = [] {
        std::array<quint8, 256> t{};
        // i >> 1 is less than i, so its count is already there: 6 gives 0 + t[3] = 2.
        for (int i = 1; i < 256; ++i)
            t[size_t(i)] = quint8((i & 1) + t[size_t(i >> 1)]);
        return t;
    }();
    return table;
}

} // namespace

void TBitArray::VerifyIndex(int index) const
{
    KILNAR_ASSERT(index >= 0 && index < BitCount);
}

void TBitArray::VerifyOther(const TBitArray& other) const
{
    KILNAR_ASSERT(other.BitCount >= BitCount);
}

void TBitArray::Trunc()
{
    // A remainder means there is at least one byte, so back() is valid. With 11 bits the mask is
    // (1 << 3) - 1 = 7.
    if (BitCount % 8 != 0)
        BitBytes.back() &= quint8((1u << (BitCount % 8)) - 1);
}

void TBitArray::SetBitsLength(int count)
{
    KILNAR_ASSERT(count >= 0);
    BitCount = count;
    BitBytes.resize(size_t((count + 7) / 8), 0);
    // After shrinking, this clears the dropped bits, so growing again shows zeros there.
    Trunc();
}

void TBitArray::SetBit(int index, bool value)
{
    VerifyIndex(index);
    const quint8 mask = quint8(1u << (index % 8));
    if (value)
        BitBytes[size_t(index / 8)] |= mask;
    else
        BitBytes[size_t(index / 8)] &= quint8(~mask);
}

bool TBitArray::GetBit(int index) const
{
    VerifyIndex(index);
    return (BitBytes[size_t(index / 8)] >> (index % 8)) & 1;
}

void TBitArray::SetBits()
{
    std::fill(BitBytes.begin(), BitBytes.end(), quint8(0xFF));
    Trunc();
}

void TBitArray::ResetBits()
{
    std::fill(BitBytes.begin(), BitBytes.end(), quint8(0));
}

void TBitArray::BitAnd(const TBitArray& other)
{
    VerifyOther(other);
    for (size_t i = 0; i < BitBytes.size(); ++i)
        BitBytes[i] &= other.BitBytes[i];
    Trunc();
}

void TBitArray::BitOr(const TBitArray& other)
{
    VerifyOther(other);
    for (size_t i = 0; i < BitBytes.size(); ++i)
        BitBytes[i] |= other.BitBytes[i];
    // A longer other may have bits set past this array's end within the last shared byte.
    Trunc();
}

void TBitArray::BitXor(const TBitArray& other)
{
    VerifyOther(other);
    for (size_t i = 0; i < BitBytes.size(); ++i)
        BitBytes[i] ^= other.BitBytes[i];
    Trunc();
}

TBitArray* TBitArray::Clone() const
{
    auto* copy = new TBitArray;
    copy->BitCount = BitCount;
    copy->BitBytes = BitBytes;
    copy->Trunc();
    return copy;
}

int TBitArray::GetNumOfSetBits() const
{
    const auto& counts = BitCounts();
    int result = 0;
    for (quint8 byte : BitBytes)
        result += counts[byte];
    return result;
}

int TBitArray::GetRightmostBitIndex() const
{
    // Scans from the end, so the result is the highest set index: 0x05 in byte 1 gives 8 + 2 = 10.
    for (int i = int(BitBytes.size()) - 1; i >= 0; --i) {
        const quint8 byte = BitBytes[size_t(i)];
        if (byte)
            for (int bit = 7; bit >= 0; --bit)
                if (byte & (1u << bit))
                    return i * 8 + bit;
    }
    return -1;
}

void TBitArray::SaveToStream(TStream* stream) const
{
    // The bit count is not written, so a reader must get it elsewhere.
    if (!BitBytes.empty())
        stream->WriteBuffer(BitBytes.data(), qint64(BitBytes.size()));
}
