// The lines of a run's text files, as their readers number them.
#pragma once
#include <string>
#include <vector>

// The lines without their ends (LF, or CR LF as Windows writes them); a last
// line without a line end counts, an empty text has none.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string& line = lines.emplace_back(text, start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
  }
  return lines;
}
