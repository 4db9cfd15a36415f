// The nine classes of non-centre squares that the move orders of the search and
// of the solver are written in: the squares alike under the board's symmetries,
// named by their member nearest A1. Inside a class the squares always come in
// the order listed here.
#pragma once
#include <array>
#include <cstdint>

enum class SquareClass : uint8_t { A1, B1, B2, C1, C2, C3, D1, D2, D3 };

struct ClassSquares {
  int count;
  std::array<uint8_t, 8> squares;  // A1 = 0 ... H8 = 63
};

inline constexpr ClassSquares kSquareClasses[9] = {
    {4, {0, 7, 56, 63}},                    // A1 H1 A8 H8
    {8, {1, 6, 8, 15, 48, 55, 57, 62}},     // B1 G1 A2 H2 A7 H7 B8 G8
    {4, {9, 14, 49, 54}},                   // B2 G2 B7 G7
    {8, {2, 5, 16, 23, 40, 47, 58, 61}},    // C1 F1 A3 H3 A6 H6 C8 F8
    {8, {10, 13, 17, 22, 41, 46, 50, 53}},  // C2 F2 B3 G3 B6 G6 C7 F7
    {4, {18, 21, 42, 45}},                  // C3 F3 C6 F6
    {8, {3, 4, 24, 31, 32, 39, 59, 60}},    // D1 E1 A4 H4 A5 H5 D8 E8
    {8, {11, 12, 25, 30, 33, 38, 51, 52}},  // D2 E2 B4 G4 B5 G5 D7 E7
    {8, {19, 20, 26, 29, 34, 37, 43, 44}},  // D3 E3 C4 F4 C5 F5 D6 E6
};

inline constexpr const ClassSquares& ClassOf(SquareClass c) { return kSquareClasses[static_cast<int>(c)]; }
