// The search's move orders, written as sequences of the nine classes of
// non-centre squares (square_classes.h).
#include <array>

#include "search.h"
#include "square_classes.h"

namespace {

using enum SquareClass;
using Order = std::array<uint8_t, 60>;

// The classes' squares in turn, then every other non-centre square in index order.
constexpr Order Classes(std::initializer_list<SquareClass> classes) {
  // The result holds each non-centre square once, which requires that no class is listed twice: a
  // repeat would write its squares again and push k past the 60 entries. An empty list gives plain
  // index order, 0 to 26, 29 to 34, then 37 to 63.
  Order order{};
  bool listed[64] = {};
  int k = 0;
  // Marking a square as it is placed is what keeps the second loop from adding it again.
  for (SquareClass c : classes)
    for (int i = 0; i < ClassOf(c).count; ++i) listed[order[k++] = ClassOf(c).squares[i]] = true;
  for (int s = 0; s < 64; ++s)
    if (!listed[s] && s != 27 && s != 28 && s != 35 && s != 36) order[k++] = static_cast<uint8_t>(s);
  return order;
}

// Builds one order for each ply from 0 to 59, in three parts: short class lists for 0 to 3, the
// table for 4 to 58, and a split by board region for 59. In the table each row names all nine
// classes once, so the class order alone decides the row and the index-order tail adds nothing.
// Keep that when editing a row, as a class left out would silently move to the end.
constexpr std::array<Order, 60> BuildPlyOrders() {
  // 0-3: the listed classes, then every other square in index order.
  std::array<Order, 60> rows = {
      Classes({D3}),
      Classes({D3, C3}),
      Classes({C3, D3, C2}),
      Classes({D3, C3, C2, D2, B2}),
  };
  // clang-format off
  constexpr SquareClass kRows[55][9] = {
    /*  4 */ {C3, D3, C1, D2, C2, D1, B1, B2, A1},
    /*  5 */ {D3, C3, A1, D2, D1, C2, C1, B1, B2},
    /*  6 */ {A1, D3, C1, C3, D1, C2, D2, B1, B2},
    /*  7 */ {D3, C3, A1, D2, C2, C1, D1, B1, B2},
    /*  8 */ {D3, C3, A1, C2, D2, C1, D1, B1, B2},
    /*  9 */ {A1, D3, C3, D2, C1, C2, D1, B1, B2},
    /* 10 */ {D3, C3, A1, C1, D2, C2, D1, B1, B2},
    /* 11 */ {D3, A1, C3, D2, C1, C2, D1, B1, B2},
    /* 12 */ {D3, C3, A1, D2, C1, C2, D1, B1, B2},
    /* 13 */ {D3, A1, C3, C1, D2, D1, C2, B1, B2},
    /* 14 */ {D3, C3, A1, C1, D2, D1, C2, B1, B2},
    /* 15 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 16 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 17 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 18 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 19 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 20 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 21 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 22 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 23 */ {A1, D3, C3, C1, D2, D1, C2, B1, B2},
    /* 24 */ {A1, D3, C3, D2, C1, D1, C2, B1, B2},
    /* 25 */ {A1, D3, C3, D2, C1, D1, C2, B1, B2},
    /* 26 */ {A1, D3, C3, D2, C1, D1, C2, B1, B2},
    /* 27 */ {A1, D3, C3, D2, C1, D1, C2, B1, B2},
    /* 28 */ {A1, D3, C3, D2, C2, C1, D1, B1, B2},
    /* 29 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 30 */ {A1, D3, C3, D2, C2, C1, D1, B1, B2},
    /* 31 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 32 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 33 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 34 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 35 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 36 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 37 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 38 */ {D3, A1, C3, D2, C2, D1, C1, B1, B2},
    /* 39 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 40 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 41 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 42 */ {A1, D3, C3, D2, C2, D1, C1, B1, B2},
    /* 43 */ {A1, D3, C3, D2, D1, C2, C1, B1, B2},
    /* 44 */ {A1, D3, D2, C3, C2, D1, C1, B1, B2},
    /* 45 */ {A1, D3, D2, C3, D1, C2, C1, B1, B2},
    /* 46 */ {A1, D3, D2, C3, D1, C2, C1, B1, B2},
    /* 47 */ {A1, D3, D2, C3, D1, C2, C1, B1, B2},
    /* 48 */ {A1, D3, C3, D2, D1, C2, C1, B1, B2},
    /* 49 */ {A1, D3, D2, C3, D1, C2, C1, B1, B2},
    /* 50 */ {A1, D3, D2, D1, C3, C2, C1, B1, B2},
    /* 51 */ {A1, D2, D1, C3, C2, C1, B1, B2, D3},
    /* 52 */ {A1, C3, D2, D1, C1, C2, B1, B2, D3},
    /* 53 */ {A1, D2, D1, C1, C2, C3, B1, B2, D3},
    /* 54 */ {A1, D2, D1, C1, C2, C3, B1, B2, D3},
    /* 55 */ {A1, C3, D2, D1, C1, B1, C2, B2, D3},
    /* 56 */ {A1, D1, D2, C1, B1, C2, C3, B2, D3},
    /* 57 */ {A1, C3, D1, D2, B1, C1, C2, B2, D3},
    /* 58 */ {C3, A1, D1, C1, B1, C2, D2, B2, D3},
  };
  // clang-format on
  for (int ply = 4; ply <= 58; ++ply) {
    // The table starts at ply 4, so ply 4 reads kRows[0] and ply 58 reads kRows[54], the last row.
    const SquareClass* c = kRows[ply - 4];
    // The elements are spelled out because an initializer_list cannot be made from an array
    // pointer.
    rows[ply] = Classes({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]});
  }
  // 59: everything outside the block C3-F6 in index order, then the block.
  Order last = Classes({});
  // k runs on through both loops: the 48 outer squares fill entries 0 to 47, and the block's 12
  // non-centre squares fill 48 to 59. Together they overwrite all of the order that last started
  // with.
  int k = 0;
  for (uint8_t s : Classes({})) {
    // Square 10 is row 1, column 2, so it is outside the block; square 19 is row 2, column 3, so
    // it is inside.
    const int r = s / 8, c = s % 8;
    if (r < 2 || r > 5 || c < 2 || c > 5) last[k++] = s;
  }
  // The exact opposite of the test above, so no square is lost or placed twice.
  for (uint8_t s : Classes({}))
    if (s / 8 >= 2 && s / 8 <= 5 && s % 8 >= 2 && s % 8 <= 5) last[k++] = s;
  rows[59] = last;
  return rows;
}

}  // namespace

// Indexed by ply first, then by position in the order.
const std::array<Order, 60> plyOrder = BuildPlyOrders();
// A single order that does not depend on the ply; it too names all nine classes.
const Order squareOrder = Classes({A1, C1, D1, C3, D3, C2, D2, B1, B2});
