#pragma once
// Fields of packed records may sit at any address, and the test macros take
// their arguments by reference: a reference to a misaligned field is undefined
// behaviour. Compare a copy: EXPECT_EQ(Packed(record.Field), 3).
template <class T>
constexpr T Packed(T value) {
    return value;
}
