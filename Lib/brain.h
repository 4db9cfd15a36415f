// A player's per-ply evaluation weights, read from a "Brain v1.3" text file.
#pragma once
#include <cstdint>

#include "errors.h"

struct Brain {
  int32_t Id;
  char* Name;
  char* Comment;
  int32_t NeuronNb;
  float mobility[60];
  float mobilityGC[60];
  float stone[60];
  float stoneGC[60];
  float frontier[60];
  float frontierGC[60];
  float parity[60];
  float edge8p2[60];
  float corner11[60];
};
