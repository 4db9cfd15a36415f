// The start-up every program shares: the compiled-in settings, declared once,
// the library init, the data files and the endgame hash table. Each program
// overrides only what its options say.
#pragma once
#include <cstdint>
#include <string>

#include "engine.h"
#include "errors.h"

inline constexpr int32_t kDefaultMethod = 0;
inline constexpr int32_t kDefaultDepth = 6;
inline constexpr int32_t kDefaultEndgamePly = 46;
inline constexpr int32_t kDefaultTimeAllowance = 45;
inline constexpr const char* kDefaultBrainFile = "default.brn";
inline constexpr const char* kDefaultGameLibFile = "opening.lib";
// The timed search's pruning (front ends only; the console program never reads it).
inline constexpr const char* kDefaultProbCutFile = "default.mpc";
inline constexpr const char* kDefaultDataPath = "./:../Database";
inline constexpr int kDefaultHashBytes = 4194304;

// From here on a program whose standard output could not be written (a full
// disk, a closed descriptor) ends with a fatal report on standard error and
// status 1, whatever status it was ending with: lost output is a failure.
void StartOutputCheck();
// The output check, then the library's sockets start-up, pattern search path
// and cache.
void StartLibrary();
// A data file that was looked for and not loaded: one line on standard error,
// once per process for each file, "warning: WHAT NAME not loaded along PATH:
// REASON". Start-up goes on without it.
void StartWarn(const char* what, const char* name, const char* path, const char* reason);

// The data files along the data path. A file that fails to load leaves its
// record as the loader left it and is warned about; a null name or "none" is
// not looked for.
ErrorCode StartLoadBrain(const char* name, const char* path, Brain& brain);
ErrorCode StartLoadGameLib(const char* name, const char* path, GameLib& lib);
// The timed search's pruning; without it that search does not prune, and the
// warning says so.
ErrorCode StartLoadProbCut(const char* name, const char* path, ProbCutTable& table);
// The evaluation's pattern tables for the start position at the engine's
// depth, loaded before the hash table takes what memory is left; false (and
// warned) when one is missing.
bool StartLoadPatterns(Engine& engine);
// Empty when the pattern library loads along the pattern path with that many
// squares, else why not (no warning). A library that loaded is in the cache.
std::string StartPatternProblem(const char* name, int squares);
// After KVEndInit: warns of each of the solver's ordering tables that is not
// loaded; returns how many are not.
int StartCheckOrderTables();

// Prepares the endgame solver with the largest hash table memory allows, from
// `bytes` down by halves; returns the size in bytes that was accepted. When not
// even 64 bytes can be had, the program ends with a fatal report. The ordering
// tables it loads are checked (StartCheckOrderTables).
int SizeEndgameHash(Engine& engine, int bytes = kDefaultHashBytes);
