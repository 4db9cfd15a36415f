// The start-up every program shares: the compiled-in settings, declared once,
// the library init, the data files and the endgame hash table. Each program
// overrides only what its options say.
#pragma once
#include <cstdint>

#include "errors.h"
#include "match.h"

struct Brain;
struct GameLib;
struct ThinkContext;

inline constexpr int32_t kDefaultMethod = 0;
inline constexpr int32_t kDefaultDepth = 6;
inline constexpr int32_t kDefaultEndgamePly = 46;
inline constexpr int32_t kDefaultTimeAllowance = 45;
inline constexpr const char* kDefaultBrainFile = "default.brn";
inline constexpr const char* kDefaultGameLibFile = "opening.lib";
inline constexpr const char* kDefaultDataPath = "./:../Database";
inline constexpr int kDefaultHashBytes = 4194304;

// The library's sockets start-up, pattern search path and cache.
void StartLibrary();
// The data files along the data path. A file that fails to load leaves its
// record as the loader left it, and start-up goes on.
ErrorCode StartLoadBrain(const char* name, const char* path, Brain& brain);
ErrorCode StartLoadGameLib(const char* name, const char* path, GameLib& lib);
// The evaluation's pattern tables for the start position at the context's
// depth; loaded before the hash table takes what memory is left.
void StartLoadPatterns(ThinkContext& context);

// Prepares the endgame solver with the largest hash table memory allows, from
// `bytes` down by halves; returns the size in bytes that was accepted. When not
// even 64 bytes can be had, the program ends with a fatal report.
int SizeEndgameHash(ThinkContext& context, int bytes = kDefaultHashBytes);
int SizeEndgameHash(Match& match);
