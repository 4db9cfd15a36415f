// The typed record toolkit: stored forms of the four field types, their lookup,
// and the generic list.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fieldtypes.h"
#include "itemlist.h"
#include "streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes one cell through the handler found by name, as a user of the toolkit would, and returns
// exactly as many bytes as the lookup reports for that type.
Bytes encode(const char* kind, ValueCell cell) {
  // These locals hide the two helper functions of the same names, so the call below goes to the
  // handler. The lookup fills both pointers although only one is used.
  FieldHandler decode = nullptr, encode = nullptr;
  int32_t size = 0;
  EXPECT_EQ(KVFieldType(kind, &decode, &encode, &size), 1);
  // The 0xEE filling makes a byte that the handler fails to write show up in the comparison, where
  // a zero might pass unnoticed.
  Bytes bytes(static_cast<size_t>(size), 0xEE);
  encode(bytes.data(), &cell);
  return bytes;
}

ValueCell decode(const char* kind, Bytes bytes) {
  FieldHandler decode = nullptr, encode = nullptr;
  int32_t size = 0;
  EXPECT_EQ(KVFieldType(kind, &decode, &encode, &size), 1);
  // The handler gets only a pointer and can't know the length, so a test that passes too few or
  // too many bytes is caught here.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(size));
  // Each slot starts with a recognisable value, which lets HandlersTouchOnlyTheirSlot see whether
  // decoding one type disturbed the others.
  ValueCell cell{0x55, 0x5555, 0x55555555, 5.5f};
  decode(bytes.data(), &cell);
  return cell;
}

Bytes floatBytes(float value) {
  uint8_t bytes[4];
  KVEncodeFloat32(value, bytes);
  return Bytes(bytes, bytes + 4);
}

// Integers are stored low byte first: 0x34, 0x12 is 0x1234, which is 4660. They are signed, so
// 0xFE, 0xFF is 0xFFFE and reads as -2, while a byte is unsigned and 0xC8 reads as 200.
TEST(FieldTypes, Integers) {
  EXPECT_EQ(decode("int16", {0x34, 0x12}).i16, 4660);
  EXPECT_EQ(encode("int16", ValueCell{0, 4660, 0, 0}), (Bytes{0x34, 0x12}));
  EXPECT_EQ(decode("int16", {0xFE, 0xFF}).i16, -2);
  EXPECT_EQ(encode("int32", ValueCell{0, 0, -2, 0}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(decode("int32", {0x78, 0x56, 0x34, 0x12}).i32, 0x12345678);
  EXPECT_EQ(decode("byte", {0xC8}).u8, 200);
  EXPECT_EQ(encode("byte", ValueCell{7, 0, 0, 0}), (Bytes{7}));
}

TEST(FieldTypes, HandlersTouchOnlyTheirSlot) {
  const ValueCell cell = decode("int16", {1, 0});
  EXPECT_EQ(cell.u8, 0x55);
  EXPECT_EQ(cell.i32, 0x55555555);
  EXPECT_EQ(cell.f32, 5.5f);
  EXPECT_EQ(decode("float32", {0x3F, 0x80, 0, 0}).i16, 0x5555);
}

// Floats are stored high byte first, unlike the integers, and not every value survives. Negative
// zero loses its sign, denormals become zero but keep theirs, and a NaN of either sign gets one
// fixed pattern. On reading, an exponent of all ones gives an infinity whatever the fraction
// holds, so a stored NaN comes back as INFINITY.
TEST(FieldTypes, Float32StoredForm) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 3;
  struct Case {
    float value;
    Bytes bytes;
  };
  const Case cases[] = {
      {1.0f, {0x3F, 0x80, 0x00, 0x00}},
      {-2.5f, {0xC0, 0x20, 0x00, 0x00}},
      {0.0f, {0x00, 0x00, 0x00, 0x00}},
      {-0.0f, {0x00, 0x00, 0x00, 0x00}},
      {tiny, {0x00, 0x00, 0x00, 0x00}},
      {-tiny, {0x80, 0x00, 0x00, 0x00}},
      {std::numeric_limits<float>::min(), {0x00, 0x80, 0x00, 0x00}},
      {std::numeric_limits<float>::max(), {0x7F, 0x7F, 0xFF, 0xFF}},
      {INFINITY, {0x7F, 0x80, 0x00, 0x00}},
      {-INFINITY, {0xFF, 0x80, 0x00, 0x00}},
      {std::numeric_limits<float>::quiet_NaN(), {0x7F, 0xC0, 0x00, 0x00}},
      {-std::numeric_limits<float>::quiet_NaN(), {0x7F, 0xC0, 0x00, 0x00}},
  };
  // Compares the stored bytes and not the floats, since a NaN is unequal to itself and -0.0f
  // equals 0.0f.
  for (const Case& c : cases) EXPECT_EQ(floatBytes(c.value), c.bytes) << c.value;
  EXPECT_EQ(decode("float32", {0x3F, 0x80, 0, 0}).f32, 1.0f);
  EXPECT_EQ(decode("float32", {0xC0, 0x20, 0, 0}).f32, -2.5f);
  EXPECT_EQ(decode("float32", {0x7F, 0x80, 0x00, 0x01}).f32, INFINITY);
  EXPECT_EQ(decode("float32", {0xFF, 0xC0, 0x00, 0x00}).f32, -INFINITY);
  // The word 0x80123456 has a zero exponent and a nonzero fraction, a denormal that must read as
  // zero. Equality can't tell the two zeros apart, so signbit checks that the minus sign is kept.
  const float zero = decode("float32", {0x80, 0x12, 0x34, 0x56}).f32;
  EXPECT_EQ(zero, 0.0f);
  EXPECT_TRUE(std::signbit(zero));
}

TEST(FieldTypes, NormalFloatsAreTheirBigEndianBits) {
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> bits;
  for (int k = 0; k < 100000; ++k) {
    const uint32_t word = bits(random);
    const float value = std::bit_cast<float>(word);
    // Skips zeros, denormals, infinities and NaNs, whose stored forms follow the special rules
    // tested above. For the rest the round trip must restore each bit. The fixed seed gives the
    // same words on every run.
    if (!std::isnormal(value)) continue;
    const Bytes stored = floatBytes(value);
    ASSERT_EQ(stored, (Bytes{static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                             static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}));
    ASSERT_EQ(std::bit_cast<uint32_t>(KVDecodeFloat32(stored.data())), word);
  }
}

TEST(FieldTypes, LookupIsExact) {
  FieldHandler decode = nullptr, encode = nullptr;
  int32_t size = -1;
  const int32_t sizes[] = {1, 2, 4, 4};
  const char* names[] = {"byte", "int16", "int32", "float32"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(KVFieldType(names[k], &decode, &encode, &size), 1);
    EXPECT_EQ(size, sizes[k]);
    EXPECT_EQ(decode, kFieldTypes[k].Decode);
    EXPECT_EQ(encode, kFieldTypes[k].Encode);
  }
  // Near misses: other case, a trailing space, a C type's name, the empty string and null. The
  // cast gives the null the type const char*, without which the braced list would have no single
  // element type.
  for (const char* name : {"Byte", "float", "Int16", "short", "int16 ", "", static_cast<const char*>(nullptr)}) {
    // The outputs start with a valid handler and a size of 9, so the checks prove that a failed
    // lookup clears them and doesn't just leave them alone.
    decode = encode = kFieldTypes[0].Decode;
    size = 9;
    EXPECT_EQ(KVFieldType(name, &decode, &encode, &size), 0);
    EXPECT_EQ(decode, nullptr);
    EXPECT_EQ(encode, nullptr);
    EXPECT_EQ(size, 0);
  }
  EXPECT_STREQ(kInfoNames[0], "unknown info");
  EXPECT_STREQ(kInfoNames[5], "brother");
}

// Key function that records the order in which the list is walked.
std::vector<const void*> gVisited;
// With a user value of 0 the key is the item's own address, so the search behaves as with
// KVIdentity while leaving a trace of its path.
const void* recordingKey(const void* item, uintptr_t user) {
  gVisited.push_back(item);
  return reinterpret_cast<const char*>(item) + user;
}

TEST(ItemList, PushAtTheFrontAndFindFromTheHead) {
  char a = 'a', b = 'b', c = 'c';
  ItemList* list = KVListNew(KVIdentity, KVCompareRefs, nullptr, nullptr);
  ItemList* next = KVListNew(KVIdentity, KVCompareRefs, nullptr, nullptr);
  // Serial numbers go up by one with each list made, so no other list may be created between these
  // two lines.
  EXPECT_EQ(next->Serial, list->Serial + 1);
  // The list was made with a null print function, and KVPrintRef takes its place.
  EXPECT_EQ(list->Print, KVPrintRef);
  EXPECT_EQ(list->Head, nullptr);
  EXPECT_EQ(list->Tail, nullptr);
  EXPECT_EQ(KVListPush(list, &a), &a);
  KVListPush(list, &b);
  KVListPush(list, &c);
  EXPECT_EQ(list->Count, 3);
  EXPECT_EQ(list->Head->item, &c);
  EXPECT_EQ(list->Tail->item, &a);
  EXPECT_EQ(list->Tail->next, nullptr);
  gVisited.clear();
  EXPECT_EQ(KVListFind(list, &a, recordingKey, 0, KVCompareRefs), &a);
  EXPECT_EQ(gVisited, (std::vector<const void*>{&c, &b, &a}));
  gVisited.clear();
  EXPECT_EQ(KVListFind(list, &b, recordingKey, 0, KVCompareRefs), &b);
  // The search stops at the match: &c and &b are visited, &a is not.
  EXPECT_EQ(gVisited.size(), 2u);
  EXPECT_EQ(KVListFind(list, &a, recordingKey, 1, KVCompareRefs), nullptr);  // the user value reaches the key
  EXPECT_EQ(KVListFind(next, &a, KVIdentity, 0, KVCompareRefs), nullptr);
  KVListFree(list);
  KVListFree(next);
}

std::vector<void*> gReleased;
void recordRelease(void* item) { gReleased.push_back(item); }

TEST(ItemList, FreeReleasesEveryItem) {
  int a = 0, b = 0;
  ItemList* list = KVListNew(KVIdentity, KVCompareRefs, recordRelease, nullptr);
  KVListPush(list, &a);
  KVListPush(list, &b);
  KVListFree(list);
  // Items are released from head to tail, so the last one pushed goes first.
  EXPECT_EQ(gReleased, (std::vector<void*>{&b, &a}));
}

// The results are exactly -1, 0 and 1, not just a sign. The pointers compared lie in one array,
// where their order is defined, and a text that is the beginning of another comes before it.
TEST(ItemList, Comparisons) {
  const char text[] = "xy";
  EXPECT_EQ(KVCompareRefs(text, text), 0);
  EXPECT_EQ(KVCompareRefs(text + 1, text), 1);
  EXPECT_EQ(KVCompareRefs(text, text + 1), -1);
  EXPECT_EQ(KVCompareText("abc", "abc"), 0);
  EXPECT_EQ(KVCompareText("abc", "abd"), -1);
  EXPECT_EQ(KVCompareText("abc", "ab"), 1);
  EXPECT_EQ(KVCompareText("", "a"), -1);
  EXPECT_EQ(KVCompareText("\xC3", "a"), 1);  // bytes compare as unsigned values
}

TEST(ItemList, PrintRef) {
  char buffer[64] = {};
  FILE* stream = OpenBytes("");
  int item = 0;
  const int written = KVPrintRef(&item, stream);
  // The same stream is written and then read, and C requires a repositioning between the two. It
  // also takes the reading back to the first byte.
  std::rewind(stream);
  ASSERT_NE(std::fgets(buffer, sizeof buffer, stream), nullptr);
  std::fclose(stream);
  char expected[64];
  // The expected text is the address in lower-case hexadecimal without a 0x, built here by hand
  // because the output of %p differs between platforms.
  std::snprintf(expected, sizeof expected, "(void*)%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&item)));
  EXPECT_STREQ(buffer, expected);
  EXPECT_EQ(written, static_cast<int>(std::strlen(expected)));
}

}  // namespace
