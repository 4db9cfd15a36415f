// The first shipped data set: the brain, the two evaluation libraries, the nine
// ordering libraries and the opening library, all made deterministically from
// the heuristics in heuristics.h and the opening lines below.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brain.h"
#include "datawrite.h"
#include "fieldtypes.h"
#include "gamelib.h"
#include "grid.h"
#include "heuristics.h"
#include "notation.h"
#include "patterns.h"
#include "startup.h"

namespace defaultset {

// --- The brain: per-ply weights given at knot plies, spread by the loader. ---

inline constexpr int kKnots[8] = {0, 10, 20, 30, 40, 46, 52, 59};

// Rows in the order of kBrainKinds; NaN marks a kind written without any ply (all 0).
inline constexpr double kBrainKnots[9][8] = {
    {40, 60, 70, 70, 60, 40, 20, 10},          // mobility: having more moves than the opponent
    {2, 2, 2, 2, 2, 2, 2, 2},                  // mobilityGC
    {-10, -10, -5, 0, 20, 60, 120, 200},       // stone: few discs early, many late
    {NAN, 0, 0, 0, 0, 0, 0, 0},                // stoneGC: 0
    {-30, -40, -50, -50, -40, -30, -20, -10},  // frontier: discs beside empty squares are a liability
    {2, 2, 2, 2, 2, 2, 2, 2},                  // frontierGC
    {0, 0, 0, 0, 2, 4, 6, 8},                  // parity: a small late term
    {1, 1, 1, 1, 1, 1, 1, 1},                  // edge8p2
    {1, 1, 1, 1, 1, 1, 1, 1},                  // corner11
};

inline Brain defaultBrain(uint8_t usage[9][60]) {
  Brain brain{};
  for (int kind = 0; kind < 9; ++kind) {
    float* values = KVBrainSlot(brain, kBrainKinds[kind]);
    for (int t = 0; t < 60; ++t) usage[kind][t] = 0;
    if (std::isnan(kBrainKnots[kind][0])) continue;
    for (int k = 0; k < 8; ++k) {
      values[kKnots[k]] = static_cast<float>(kBrainKnots[kind][k]);
      usage[kind][kKnots[k]] = 1;
    }
  }
  return brain;
}

// --- The opening library: well-known lines as a tree of moves. ---

struct Line {
  const char* name;  // null for an unnamed line
  const char* moves;
};

inline const Line kOpeningLines[] = {
    {"Perpendicular opening", "f5 d6"},
    {"Diagonal opening", "f5 f6"},
    {"Parallel opening", "f5 f4"},
    {"Tiger", "f5 d6 c3 d3 c4"},
    {"Stephenson", "f5 d6 c3 d3 c4 f4 c5 b3 c2"},
    {"No-Kung", "f5 d6 c3 d3 c4 f4 c5 b3 c2 e6 c6 b4 b5 d2 e3 a6 c1 b1"},
    {"Cow", "f5 d6 c5 f4 e3"},
    {"Heath", "f5 f6 e6 f4 g5"},
    {"Rabbit", "f5 f6 e6 f4 e3"},
    {nullptr, "f5 d6 c3 d3 c4 f4 f6 f3 e6 e7 d7"},
    {nullptr, "f5 d6 c3 d3 c4 f4 f6 g5"},
    {nullptr, "f5 d6 c3 d3 c4 f4 c5 b4"},
    {nullptr, "f5 d6 c3 d3 c4 f4 e3"},
    {nullptr, "f5 d6 c3 d3 c4 b3"},
    {nullptr, "f5 d6 c3 d3 c4 f4 c5 b3 c2 e3 d2 c6"},
    {nullptr, "f5 d6 c3 d3 c4 f4 c5 b3 c2 e6 c6 b4"},
    {nullptr, "f5 d6 c3 f4"},
    {nullptr, "f5 d6 c3 f3"},
    {nullptr, "f5 d6 c4 d3 c3"},
    {nullptr, "f5 d6 c5 f4 e3 f6 e6"},
    {nullptr, "f5 d6 c5 f4 e3 c6"},
    {nullptr, "f5 d6 c5 f4 e3 f6 g5"},
    {nullptr, "f5 d6 c5 f4 d3"},
    {nullptr, "f5 d6 c5 f6"},
    {nullptr, "f5 f6 e6 f4 e3 c5 c4"},
    {nullptr, "f5 f6 e6 f4 e3 d6"},
    {nullptr, "f5 f6 e6 f4 g5 e7"},
    {nullptr, "f5 f6 e6 f4 g6"},
    {nullptr, "f5 f6 e6 f4 c3"},
    {nullptr, "f5 f6 e6 f4 g4"},
    {nullptr, "f5 f6 e6 d6"},
    {nullptr, "f5 f4 e3 f6 d3"},
    {nullptr, "f5 f4 e3 f6 e6"},
    {nullptr, "f5 f4 e3 d6"},
};

struct Node {
  uint8_t move;
  int32_t count;
  std::vector<int> sons;
};

// Parses a line into squares and checks that every move is legal in turn.
inline bool parseLine(const char* text, std::vector<uint8_t>& moves) {
  Grid grid;
  KVGridStart(grid);
  moves.clear();
  for (const char* p = text; *p != '\0';) {
    uint8_t square = NO_SQUARE;
    if (KVParseSquare(p, &square) != KV_OK || KVPlay(grid, grid.turn, square) != KV_OK) return false;
    moves.push_back(square);
    p += 2;
    while (*p == ' ') ++p;
  }
  return true;
}

// Owns the blocks of the opening library while it is written.
struct OpeningLib {
  GameLib lib{};
  GameLibInfo infos[5]{};
  std::vector<uint8_t> block, data[5];
  std::string names;
};

// Main block: every line's squares ended by NO_SQUARE. Info blocks, one item per
// tree node (node 0 is the start position): "move" (byte, the square that leads
// to the node, 64 at the root; its auxiliary data names nodes as "node name"
// lines), "count" (int32, lines through the node), "sonsCount" (byte), "son"
// (int16, first child or -1) and "brother" (int16, next sibling or -1). Each
// Location is the offset of the block's data from the start of the body.
inline ErrorCode openingLib(OpeningLib& out) {
  std::vector<Node> nodes(1, Node{NO_SQUARE, 0, {}});
  std::map<int, std::string> named;
  int moveNb = 0;
  for (const Line& line : kOpeningLines) {
    std::vector<uint8_t> moves;
    if (!parseLine(line.moves, moves)) return KV_ERR_NOT_PLAYABLE;
    out.block.insert(out.block.end(), moves.begin(), moves.end());
    out.block.push_back(NO_SQUARE);
    moveNb += static_cast<int>(moves.size());
    int at = 0;
    ++nodes[0].count;
    for (uint8_t square : moves) {
      int next = -1;
      for (int son : nodes[static_cast<size_t>(at)].sons)
        if (nodes[static_cast<size_t>(son)].move == square) next = son;
      if (next < 0) {
        next = static_cast<int>(nodes.size());
        nodes.push_back(Node{square, 0, {}});
        nodes[static_cast<size_t>(at)].sons.push_back(next);
      }
      at = next;
      ++nodes[static_cast<size_t>(at)].count;
    }
    if (line.name != nullptr) named[at] = line.name;
  }
  for (const auto& [node, name] : named) out.names += std::to_string(node) + " " + name + "\n";

  const char* names[5] = {kInfoNames[1], kInfoNames[2], kInfoNames[3], kInfoNames[4], kInfoNames[5]};
  const char* kinds[5] = {"byte", "int32", "byte", "int16", "int16"};
  std::vector<int> brother(nodes.size(), -1);
  for (const Node& node : nodes)
    for (size_t k = 0; k + 1 < node.sons.size(); ++k) brother[static_cast<size_t>(node.sons[k])] = node.sons[k + 1];
  int32_t location = static_cast<int32_t>(out.block.size());
  for (int n = 0; n < 5; ++n) {
    FieldHandler decode, encode;
    int32_t itemSize = 0;
    KVFieldType(kinds[n], &decode, &encode, &itemSize);
    std::vector<uint8_t>& data = out.data[n];
    data.resize(nodes.size() * static_cast<size_t>(itemSize));
    for (size_t i = 0; i < nodes.size(); ++i) {
      const Node& node = nodes[i];
      ValueCell cell{};
      const int values[5] = {node.move, node.count, static_cast<int>(node.sons.size()),
                             node.sons.empty() ? -1 : node.sons.front(), brother[i]};
      cell.u8 = static_cast<uint8_t>(values[n]);
      cell.i16 = static_cast<int16_t>(values[n]);
      cell.i32 = values[n];
      encode(data.data() + i * static_cast<size_t>(itemSize), &cell);
    }
    GameLibInfo& info = out.infos[n];
    info.Name = const_cast<char*>(names[n]);
    info.Kind = const_cast<char*>(kinds[n]);
    info.Location = location;
    info.ItemSize = itemSize;
    info.RealSz = static_cast<int32_t>(data.size());
    info.Data = data.data();
    location += info.RealSz;
    if (n == 0) {
      info.AuxSz = static_cast<int32_t>(out.names.size());
      info.Aux = reinterpret_cast<uint8_t*>(out.names.data());
      location += info.AuxSz;
    }
    out.lib.Infos[n] = &info;
  }
  GameLib& lib = out.lib;
  lib.Name = const_cast<char*>("openings");
  lib.Id = 1;
  lib.Comment = const_cast<char*>("Well-known opening lines as a tree of moves");
  lib.Compact = 1;
  lib.GameNb = static_cast<int32_t>(std::size(kOpeningLines));
  lib.MoveNb = moveNb;
  lib.UsedNb = lib.BlockSize = static_cast<int32_t>(out.block.size());
  lib.Block = out.block.data();
  lib.InfoNb = 5;
  return KV_OK;
}

// --- The whole set. ---

struct DataFile {
  std::string name;
  std::string bytes;
};

inline ErrorCode patternFile(const char* name, int size, int pogNb, const int32_t* pogs,
                             const std::vector<int8_t>& body, std::vector<DataFile>& files) {
  std::string bytes;
  const std::string title = std::string("kvpat ") + name;
  const ErrorCode code = KVPatternText(title.c_str(), size, pogNb, pogs, body.data(), bytes);
  if (code == KV_OK) files.push_back({std::string("kvpat.") + name + ".raw", std::move(bytes)});
  return code;
}

inline ErrorCode makeDefaultSet(std::vector<DataFile>& files) {
  files.clear();
  uint8_t usage[9][60];
  Brain brain = defaultBrain(usage);
  brain.Name = const_cast<char*>("default");
  brain.Id = 1;
  brain.Comment = const_cast<char*>("Hand-made weights: mobility, frontier, discs by stage, edges and corners");
  std::string text;
  ErrorCode code = KVBrainText(brain, usage, text);
  if (code != KV_OK) return code;
  files.push_back({kDefaultBrainFile, std::move(text)});

  std::vector<int8_t> body;
  for (const heuristics::EdgeWeights& w : heuristics::kEvalEdge) {
    const std::vector<int8_t> table = heuristics::evalEdgeTable(w);
    body.insert(body.end(), table.begin(), table.end());
  }
  if ((code = patternFile(kEvalEdgeLib.name, kEvalEdgeLib.squares, 3, heuristics::kEvalEdgePogs, body, files)) != KV_OK)
    return code;
  body.clear();
  for (const heuristics::CornerWeights& w : heuristics::kEvalCorner) {
    const std::vector<int8_t> table = heuristics::evalCornerTable(w);
    body.insert(body.end(), table.begin(), table.end());
  }
  if ((code = patternFile(kEvalCornerLib.name, kEvalCornerLib.squares, 2, heuristics::kEvalCornerPogs, body, files)) !=
      KV_OK)
    return code;

  const int32_t onePog[1] = {0};
  for (int t = 0; t < kOrderLibCount; ++t)
    if ((code = patternFile(kOrderLibs[t].name, kOrderLibs[t].squares, 1, onePog, heuristics::kOrderTableMakers[t](),
                            files)) != KV_OK)
      return code;

  OpeningLib openings;
  if ((code = openingLib(openings)) != KV_OK) return code;
  std::string bytes;
  if ((code = KVGameLibText(openings.lib, bytes)) != KV_OK) return code;
  files.push_back({kDefaultGameLibFile, std::move(bytes)});
  return KV_OK;
}

}  // namespace defaultset
