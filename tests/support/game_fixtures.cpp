/*
 * Reads a whole file unchanged; one that cannot be opened gives an empty string.
 */
#include "game_fixtures.h"

#include <fstream>
#include <sstream>

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
