// Stored forms are built with shifts, so they are the same on hosts of either
// byte order: integers least significant byte first, float32 sign first.
#include "fieldtypes.h"

#include <cmath>
#include <cstring>

namespace {

// Converts single values between a ValueCell and their stored bytes, and finds the converter pair
// for a type name. KVFieldType scans kFieldTypes and hands back function pointers, which callers
// then apply to one item at a time. Each handler touches only the cell member of its own type, and
// the caller must supply as many bytes as the row's item size. The float handlers delegate to the
// public float32 pair, which builds the bit pattern arithmetically instead of copying the host's
// representation.
void decodeByte(uint8_t* bytes, ValueCell* cell) { cell->u8 = bytes[0]; }
void encodeByte(uint8_t* bytes, ValueCell* cell) { bytes[0] = cell->u8; }

void decodeInt16(uint8_t* bytes, ValueCell* cell) {
  // Going through uint16_t restores the sign: bytes FE FF combine to 65534, which becomes -2.
  cell->i16 = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}
void encodeInt16(uint8_t* bytes, ValueCell* cell) {
  const auto v = static_cast<uint16_t>(cell->i16);
  bytes[0] = static_cast<uint8_t>(v);
  bytes[1] = static_cast<uint8_t>(v >> 8);
}

void decodeInt32(uint8_t* bytes, ValueCell* cell) {
  // Widened before shifting, since a byte promotes to signed int and a top byte of 80 or more
  // would be shifted into the sign bit.
  const uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  cell->i32 = static_cast<int32_t>(v);
}
void encodeInt32(uint8_t* bytes, ValueCell* cell) {
  const auto v = static_cast<uint32_t>(cell->i32);
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
}

void decodeFloat32(uint8_t* bytes, ValueCell* cell) { cell->f32 = KVDecodeFloat32(bytes); }
void encodeFloat32(uint8_t* bytes, ValueCell* cell) { KVEncodeFloat32(cell->f32, bytes); }

// The fields are joined with OR, so fraction must stay below 2^23 and exponent below 256, or they
// would spill into their neighbours.
void pack(uint32_t sign, uint32_t exponent, uint32_t fraction, uint8_t bytes[4]) {
  const uint32_t word = sign << 31 | exponent << 23 | fraction;
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(word >> (24 - 8 * k));
}

}  // namespace

const FieldType kFieldTypes[4] = {
    {"byte", 1, decodeByte, encodeByte},
    {"int16", 2, decodeInt16, encodeInt16},
    {"int32", 4, decodeInt32, encodeInt32},
    {"float32", 4, decodeFloat32, encodeFloat32},
};

const char* const kInfoNames[6] = {"unknown info", "move", "count", "sonsCount", "son", "brother"};

int KVFieldType(const char* name, FieldHandler* decode, FieldHandler* encode, int32_t* itemSize) {
  *decode = nullptr;
  *encode = nullptr;
  *itemSize = 0;
  if (name == nullptr) return 0;
  for (const FieldType& type : kFieldTypes) {
    if (std::strcmp(name, type.Name) != 0) continue;
    *decode = type.Decode;
    *encode = type.Encode;
    *itemSize = type.ItemSize;
    return 1;
  }
  return 0;
}

void KVEncodeFloat32(float value, uint8_t bytes[4]) {
  // Non-finite values first: frexp leaves their exponent unspecified.
  if (std::isnan(value)) {
    pack(0, 255, 1u << 22, bytes);
    return;
  }
  const uint32_t sign = std::signbit(value) ? 1 : 0;
  if (std::isinf(value)) {
    pack(sign, 255, 0, bytes);
    return;
  }
  if (value == 0.0f) {
    pack(0, 0, 0, bytes);
    return;
  }
  int e = 0;
  const double m = std::frexp(static_cast<double>(value), &e);
  // frexp gives a magnitude in [0.5, 1) where the stored form wants [1, 2), hence 126 rather than
  // the usual bias of 127. For -2.5, m is -0.625 and e is 2, so biased is 128, fraction is 0.25 *
  // 2^23 = 200000 hex, and the bytes are C0 20 00 00.
  const int biased = e + 126;
  if (biased <= 0) {
    pack(sign, 0, 0, bytes);
    return;
  }
  if (biased >= 255) {
    pack(sign, 255, 0, bytes);
    return;
  }
  const auto fraction = static_cast<uint32_t>((2.0 * std::fabs(m) - 1.0) * 8388608.0 + 0.5);
  pack(sign, static_cast<uint32_t>(biased), fraction, bytes);
}

float KVDecodeFloat32(const uint8_t bytes[4]) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int biased = (bytes[0] & 0x7F) << 1 | bytes[1] >> 7;
  const uint32_t fraction = static_cast<uint32_t>(bytes[1] & 0x7F) << 16 | static_cast<uint32_t>(bytes[2]) << 8 |
                            bytes[3];
  double magnitude = 0.0;
  if (biased == 255)
    magnitude = INFINITY;
  else if (biased != 0)
    magnitude = std::ldexp(1.0 + fraction / 8388608.0, biased - 127);
  return static_cast<float>(negative ? -magnitude : magnitude);
}
