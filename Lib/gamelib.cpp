// The game library loader. Sizes come from the header, so each one is checked
// for sign and against the bytes left in the file before it is allocated.
#include "gamelib.h"

#include <cstring>

#include "Kvio.h"

namespace {

// Loads a game library into a GameLib that owns what it allocates. KVLoadGameLib finds and opens
// the file, and KVReadGameLib takes names and sizes from the header, then reads the data blocks in
// file order. Pointers are stored in the library as soon as they exist, so after a failed read
// KVFreeGameLib can release the partial result.
constexpr const char* kSource = "Lib/Kvio";

// Reads one block of `size` bytes; a block of size 0 delivers nothing and fails.
ErrorCode readBlock(FILE* stream, int32_t size, uint8_t** block) {
  if (size <= 0 || KVBytesLeft(stream) < size) return KV_ERR_READ;
  *block = static_cast<uint8_t*>(KVMalloc(static_cast<size_t>(size)));
  // The block is already in the caller's pointer here, so a short read leaves it owned by the
  // library rather than lost.
  if (std::fread(*block, 1, static_cast<size_t>(size), stream) != static_cast<size_t>(size)) return KV_ERR_READ;
  return KV_OK;
}

// "<n>-<suffix>" for an info number below 128, which always fits 16 characters.
const char* infoKey(char (&key)[16], int n, const char* suffix) {
  // The mask bounds the number to three digits; the longest key used, such as "127-Location:",
  // takes 14 bytes with its terminator. The next call on the same buffer overwrites the key.
  std::snprintf(key, sizeof key, "%u-%s", static_cast<unsigned>(n) & 127u, suffix);
  return key;
}

}  // namespace

void KVResetLine(uint8_t* line) {
  if (line != nullptr) std::memset(line, 255, 61);
}

ErrorCode KVReadGameLib(FILE* stream, GameLib& lib) {
  std::memset(&lib, 0, sizeof lib);
  KVResetLine(lib.Line);
  char header[KV_HEADER_SIZE];
  if (KVReadHeader(stream, header) != KV_OK) return KV_ERR_READ;
  if (!KVHeaderVersion(header, kGameLibVersion)) return KV_ERR_BAD_GAMELIB;
  lib.Name = KVHeaderValue(header, "Name:", "no name");
  lib.Id = KVHeaderInt(header, "Id:", 0);
  lib.Comment = KVHeaderValue(header, "Comment:", "no comment");
  lib.Compact = KVHeaderInt(header, "Compact:", 0);
  lib.Growing = KVHeaderInt(header, "Growing:", 0);
  lib.GameNb = KVHeaderInt(header, "GameNb:", 0);
  lib.MoveNb = KVHeaderInt(header, "MoveNb:", 0);
  lib.UsedNb = KVHeaderInt(header, "UsedNb:", 0);
  lib.InfoNb = KVHeaderInt(header, "InfoNb:", 0);
  lib.BlockSize = lib.UsedNb;
  // The upper limit protects the Infos array, which has KV_MAX_INFOS slots.
  if (lib.InfoNb > KV_MAX_INFOS || lib.UsedNb < 0) return KV_ERR_BAD_GAMELIB;

  for (int n = 0; n < lib.InfoNb; ++n) {
    // Zeroed, so Data and Aux stay null until their blocks are read and can be freed at any point.
    auto* info = static_cast<GameLibInfo*>(KVCalloc(1, sizeof(GameLibInfo)));
    lib.Infos[n] = info;
    char key[16];
    info->Name = KVHeaderValue(header, infoKey(key, n, "Name:"), nullptr);
    info->Kind = KVHeaderValue(header, infoKey(key, n, "Kind:"), nullptr);
    info->Location = KVHeaderInt(header, infoKey(key, n, "Location:"), 0);
    info->AuxSz = KVHeaderInt(header, infoKey(key, n, "AuxSz:"), 0);
    info->RealSz = KVHeaderInt(header, infoKey(key, n, "RealSz:"), 0);
    // The result is not tested: an absent or unknown kind leaves null handlers and item size 0,
    // and loading goes on.
    KVFieldType(info->Kind, &info->Decode, &info->Encode, &info->ItemSize);
    if (info->RealSz < 0 || info->AuxSz < 0) return KV_ERR_BAD_GAMELIB;
  }

  ErrorCode code = readBlock(stream, lib.BlockSize, &lib.Block);
  for (int n = 0; code == KV_OK && n < lib.InfoNb; ++n) {
    GameLibInfo& info = *lib.Infos[n];
    code = readBlock(stream, info.RealSz, &info.Data);
    // A size of 0 means no auxiliary block, while readBlock would reject it. With two infos whose
    // AuxSz are 0 and 8, the file holds the main block, data 0, data 1, aux 1.
    if (code == KV_OK && info.AuxSz != 0) code = readBlock(stream, info.AuxSz, &info.Aux);
  }
  if (code != KV_OK) return code;
  KVResetLine(lib.Line);
  return KV_OK;
}

ErrorCode KVLoadGameLib(const char* name, const char* path, GameLib& lib) {
  // Returns before lib is touched, so the caller must have cleared it before passing it to
  // KVFreeGameLib.
  if (name == nullptr || std::strcmp(name, "none") == 0) return KV_OK;
  char* fullName = nullptr;
  ErrorCode code = KVFindFile(name, path, &fullName);
  if (code != KV_OK) {
    KVErrorReport(kSource, 1329, code);
    return code;
  }
  FILE* stream = nullptr;
  code = KVOpenFile(fullName, &stream);
  // Freed before the code is tested, so both outcomes of the open release the name.
  KVFree(fullName);
  if (code != KV_OK) {
    KVErrorReport(kSource, 1330, code);
    return code;
  }
  code = KVReadGameLib(stream, lib);
  std::fclose(stream);
  if (code != KV_OK) KVErrorReport(kSource, 1331, code);
  return code;
}

void KVFreeGameLib(GameLib& lib) {
  KVFree(lib.Name);
  KVFree(lib.Comment);
  KVFree(lib.Block);
  // Walks all slots instead of trusting InfoNb, as a failed load may have filled only some. The
  // final clearing makes a second call harmless.
  for (GameLibInfo* info : lib.Infos) {
    if (info == nullptr) continue;
    KVFree(info->Kind);
    KVFree(info->Name);
    KVFree(info->Data);
    KVFree(info->Aux);
    KVFree(info);
  }
  std::memset(&lib, 0, sizeof lib);
}
