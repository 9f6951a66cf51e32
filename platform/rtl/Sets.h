/*
 * Packs a set of enumeration values into one 32-bit word, so that union (+), difference (-),
 * intersection (*) and membership are plain bit operations that also work in constant expressions.
 */
#pragma once

#include <QtGlobal>

#include <initializer_list>

// A set of enumeration values held as bits (bit n for ordinal n), as the library stores sets.
template <class E>
class TSet
{
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items)
    {
        for (E e : items)
            bits_ |= Bit(e);
    }
    static constexpr TSet FromBits(quint32 bits)
    {
        TSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr quint32 Bits() const { return bits_; }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr bool IsEmpty() const { return bits_ == 0; }
    constexpr void Include(E e) { bits_ |= Bit(e); }
    constexpr void Exclude(E e) { bits_ &= ~Bit(e); }
    constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
    constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
    constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
    constexpr bool operator==(const TSet&) const = default;

private:
    // Ordinals must lie from 0 to 31, since shifting a 32-bit value further is undefined. Ordinal
    // 3 gives 8, so a set of ordinals 0 and 3 holds 9.
    static constexpr quint32 Bit(E e) { return quint32(1) << static_cast<int>(e); }
    quint32 bits_ = 0;
};
