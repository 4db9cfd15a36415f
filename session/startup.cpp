/*
 * Brings a program up step by step: library, data files, pattern tables, endgame hash table. A
 * data file that fails to load yields an error code and one warning, and start-up continues; only
 * a refused hash table or lost standard output ends the program. The pattern checks load each
 * library by name and compare its square count, so a file of the wrong shape is reported like a
 * missing one.
 */
#include "startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "brain.h"
#include "errors.h"
#include "gamelib.h"
#include "grid.h"
#include "kveorder.h"
#include "libinit.h"
#include "patterns.h"
#include "probcut.h"

namespace {

void CheckOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // The stream's error flag also reveals a write that failed earlier, even when this last flush
  // succeeds; errno then no longer tells the cause, so the report omits it.
  if (flushed && !std::ferror(stdout)) return;
  const int error = errno;
  if (!flushed && error != 0)
    std::fprintf(stderr, "Fatal error:\n  Cannot write standard output: %s.\n", std::strerror(error));
  else
    std::fprintf(stderr, "Fatal error:\n  Cannot write standard output.\n");
  // _Exit need not flush streams, so the report is pushed out first.
  std::fflush(stderr);
  // Already on the way out: exit must not be called again.
  std::_Exit(1);
}

bool WarnPattern(const char* name, int squares) {
  const std::string why = StartPatternProblem(name, squares);
  if (why.empty()) return true;
  const std::string file = std::string("kvpat.") + name + ".raw";
  StartWarn("pattern file", file.c_str(), KVLibPath, why.c_str());
  return false;
}

}  // namespace

std::string StartPatternProblem(const char* name, int squares) {
  // Scratch for the loader's table pointers; only the library's size is examined here.
  const int8_t* tables[60] = {};
  PatternLib* lib = nullptr;
  const ErrorCode code = KVLoadPatternLib(name, tables, &lib);
  if (code != KV_OK) return KVErrorText(code);
  if (lib == nullptr || lib->Size != squares)
    return "a pattern of " + std::to_string(lib != nullptr ? lib->Size : 0) + " squares, not " +
           std::to_string(squares) + ".";
  return {};
}

void StartWarn(const char* what, const char* name, const char* path, const char* reason) {
  static std::set<std::string> warned;
  // The reason is not part of the key, so the same file failing later for another reason stays
  // silent.
  const std::string key = std::string(what) + '\n' + (name != nullptr ? name : "") + '\n' +
                          (path != nullptr ? path : "");
  if (!warned.insert(key).second) return;
  std::fprintf(stderr, "warning: %s %s not loaded along %s: %s\n", what, name != nullptr ? name : "",
               path != nullptr ? path : "", reason);
  std::fflush(stderr);
}

void StartOutputCheck() {
  // The static initialiser registers the handler once, however often this is called.
  static const bool registered = std::atexit(CheckOutput) == 0;
  (void)registered;
}

void StartLibrary() {
  // Exit handlers run in reverse order, so registering early also covers output from handlers
  // added later.
  StartOutputCheck();
  KVLibInit();
}

ErrorCode StartLoadBrain(const char* name, const char* path, Brain& brain) {
  const ErrorCode code = KVLoadBrain(name, path, brain);
  if (code != KV_OK) StartWarn("brain", name, path, KVErrorText(code));
  return code;
}

ErrorCode StartLoadGameLib(const char* name, const char* path, GameLib& lib) {
  const ErrorCode code = KVLoadGameLib(name, path, lib);
  if (code != KV_OK) StartWarn("game library", name, path, KVErrorText(code));
  return code;
}

ErrorCode StartLoadProbCut(const char* name, const char* path, ProbCutTable& table) {
  const ErrorCode code = KVLoadProbCut(name, path, table);
  if (code != KV_OK)
    StartWarn("pruning table", name, path,
              (std::string(KVErrorText(code)) + " The timed search runs without selective pruning.").c_str());
  return code;
}

bool StartLoadPatterns(Engine& engine) {
  Grid start;
  KVGridStart(start);
  engine.LoadTables(start, engine.Context().depth);
  // The corner tables are looked for only once the edge tables loaded.
  return WarnPattern(kEvalEdgeLib.name, kEvalEdgeLib.squares) &&
         WarnPattern(kEvalCornerLib.name, kEvalCornerLib.squares);
}

int StartCheckOrderTables() {
  int missing = 0;
  // Each library is checked even after a failure, so one run names them all.
  for (const OrderLibInfo& info : kOrderLibs) missing += WarnPattern(info.name, info.squares) ? 0 : 1;
  return missing;
}

int SizeEndgameHash(Engine& engine, int bytes) {
  int size = bytes;
  // A request of 1000 tries 1000, 500, 250 and 125, then gives up because 62 is below 64.
  while (!engine.PrepareSolver(size)) {
    KVTrace(0, "Not enough space for %d entries in hashtable. (downsizing...)", size);
    // Sizes below 64 bytes would count table bits instead of bytes and then ask
    // for more memory, never less.
    if (size / 2 < 64) KVFatal(1, "Not enough memory for the endgame hash table.\n");
    size /= 2;
  }
  StartCheckOrderTables();
  return size;
}
