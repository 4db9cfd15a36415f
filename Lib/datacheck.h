// What the loaders assume of a data file, checked in full: a file that passes
// loads, and loads as its writer meant it. Used by othello-data check and by the
// data-set writers before a file is put in place.
#pragma once
#include <string>
#include <string_view>

// Why the file cannot serve as the data file `name` (its bare name, which fixes
// the Size of a pattern library "kvpat.<library>.raw"), or empty. Checked: the
// loader accepts it; a brain has NeuronNb 9 and each of the nine kinds once,
// finite weights and at most the 8192 bytes that are read; a pattern library
// has the Size its name requires; no file has bytes after what is read (a
// ProbCut file's loader checks all of it).
std::string KVCheckDataFile(const std::string& path, std::string_view name);

// The Size a pattern library name requires, or -1 for a name no loader uses.
int KVRequiredPatternSize(std::string_view library);
