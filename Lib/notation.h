// Move notation: a column letter and a row digit; written upper case (D3 is 19),
// read in either case.
#pragma once
#include <cstdint>

#include "errors.h"
#include "grid.h"

// Writes the output form into a buffer of at least 3 bytes; 64 is written A9.
char* KVSquareText(uint8_t square, char* buffer);
// 0 and the square, or 11 with NO_SQUARE. Nothing past the row digit is read.
ErrorCode KVParseSquare(const char* text, uint8_t* out);
// A random legal move of the colour to move (from KVRand), or NO_SQUARE.
uint8_t KVRandomMove(const Grid& grid);
