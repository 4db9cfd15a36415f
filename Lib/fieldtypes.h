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
