#pragma once

#include <QtGlobal>
#include <vector>

#include "platform/rtl/Streams.h"

// An array of bits: bit i is bit i mod 8 (least significant first) of byte i div 8. The spare high
// bits of the last byte stay clear. Indexes and lengths out of range are assertion failures.
class TBitArray : public TObject
{
    KILNAR_CLASS(TBitArray, TObject)
public:
    TBitArray() = default;
    explicit TBitArray(int count) { SetBitsLength(count); }

    int GetBitsLength() const { return BitCount; }
    void SetBitsLength(int count);
    void SetBit(int index, bool value);
    bool GetBit(int index) const;
    void SetBits();    // all ones
    void ResetBits();  // all zeros
    // Combine with another array at least as long, over this array's bytes.
    void BitAnd(const TBitArray& other);
    void BitOr(const TBitArray& other);
    void BitXor(const TBitArray& other);
    // A new array with the same bits, the caller's to free.
    TBitArray* Clone() const;
    int GetNumOfSetBits() const;
    int GetRightmostBitIndex() const;  // highest set index, -1 when none
    void SaveToStream(TStream* stream) const;
    const std::vector<quint8>& Bytes() const { return BitBytes; }

protected:
    void Trunc();

private:
    void VerifyIndex(int index) const;
    void VerifyOther(const TBitArray& other) const;

    int BitCount = 0;
    std::vector<quint8> BitBytes;
};
