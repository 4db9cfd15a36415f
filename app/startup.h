// Start-up steps of the console program beyond the match settings.
#pragma once
#include "match.h"

// Prepares the endgame solver with the largest hash table memory allows, from
// 4 MB down by halves; returns the size in bytes that was accepted. When not even
// 64 bytes can be had, the program ends with a fatal report.
int SizeEndgameHash(Match& match);
