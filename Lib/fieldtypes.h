// Stored field types of the game library's info blocks, with portable byte forms.
#pragma once
#include <cstdint>

struct ValueCell {
  uint8_t u8;
  int16_t i16;
  int32_t i32;
  float f32;
};

// Decode: stored bytes -> cell slot; Encode: cell slot -> stored bytes.
using FieldHandler = void (*)(uint8_t* bytes, ValueCell* cell);

struct FieldType {
  const char* Name;
  int32_t ItemSize;
  FieldHandler Decode;
  FieldHandler Encode;
};

// The four stored types, in lookup order: "byte", "int16", "int32", "float32".
extern const FieldType kFieldTypes[4];
// Names of the game library's info blocks, indexed 0..5.
extern const char* const kInfoNames[6];

// Exact, case-sensitive lookup. Returns 1 and the row's handlers and item size,
// or 0 with none, none and 0 (also for a null name).
int KVFieldType(const char* name, FieldHandler* decode, FieldHandler* encode, int32_t* itemSize);

// The float32 stored form on its own: sign and exponent first; zero of either
// sign is four zero bytes, values below 2^-126 flush to zero keeping their sign,
// infinities keep their sign, not-a-number is 7F C0 00 00.
void KVEncodeFloat32(float value, uint8_t bytes[4]);
float KVDecodeFloat32(const uint8_t bytes[4]);
