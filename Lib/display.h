// The board display: squares with the legal moves of the side to move marked,
// the ply, whose turn it is, and the counts of both colours.
#pragma once
#include <cstddef>

#include "grid.h"

inline constexpr size_t KV_BOARD_TEXT_SIZE = 4096;

const char* KVColourName(int colour);
// printf-style append at the end of the zero-terminated text in a buffer of
// `capacity` bytes; returns the new end. Never writes past the buffer.
char* KVAppendf(char* buffer, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// Renders the Grid into a buffer of KV_BOARD_TEXT_SIZE bytes; null gives null.
char* KVGridText(const Grid& grid, char* buffer);
// One print of the whole board and one more line feed, then a flush.
void KVGridShow(const Grid& grid);
