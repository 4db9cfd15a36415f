// The game library ("Game Lib v1.6"): loaded at start-up and handed to the engine
// players, never consulted by the search.
#pragma once
#include <cstdint>
#include <cstdio>

#include "errors.h"
#include "fieldtypes.h"

// The version line the game library's header holds.
inline constexpr const char* kGameLibVersion = "Game Lib v1.6";

struct GameLibInfo {
  char* Kind;
  char* Name;
  int32_t Location;
  FieldHandler Decode;
  FieldHandler Encode;
  int32_t ItemSize;
  int32_t RealSz;
  uint8_t* Data;
  int32_t AuxSz;
  uint8_t* Aux;
};

struct GameLib {
  char* Name;
  int32_t Id;
  char* Comment;
  int32_t GameNb;
  int32_t MoveNb;
  int32_t BlockSize;
  int32_t UsedNb;
  int32_t Compact;
  int32_t Growing;
  uint8_t* Block;
  uint8_t Line[61];
  int32_t InfoNb;
  GameLibInfo* Infos[128];
};

inline constexpr int KV_MAX_INFOS = 128;

// A null name or "none" loads nothing and returns 0. Failures are reported
// (source "Lib/Kvio") and returned; the library then holds what was read.
ErrorCode KVLoadGameLib(const char* name, const char* path, GameLib& lib);
// Reads a library from a stream placed at the start of the file into `lib`,
// which is cleared first (whatever it held is not freed).
ErrorCode KVReadGameLib(FILE* stream, GameLib& lib);
// Sets all 61 bytes to 255; a null line is ignored.
void KVResetLine(uint8_t* line);
// Frees everything the library owns and clears it (for tools and tests).
void KVFreeGameLib(GameLib& lib);
