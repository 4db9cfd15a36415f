#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "game_fixtures.h"

#include "grid.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
namespace {

// A file name in the temporary directory, unique to this run.
std::string ScratchName(const char* suffix) {
  static unsigned counter = 0;
  const std::string name = "othello-child-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++) +
                           suffix;
  return (std::filesystem::temp_directory_path() / name).string();
}

// One word of a cmd.exe command line; a forward slash would start an option.
std::string Word(std::string text, bool path) {
  if (path) std::replace(text.begin(), text.end(), '/', '\\');
  return "\"" + text + "\"";
}

// The child's standard streams are in text mode: every line feed went out as
// CR LF. The text comes back with bare line feeds, as on POSIX systems.
std::string BareLines(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      ADD_FAILURE() << "a bare line feed at " << i;
    }
    if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') text += bytes[i];
  }
  return text;
}

}  // namespace

bool ChildProcessesAvailable() { return true; }
bool ChildLimitsAvailable() { return false; }

// Through the command interpreter: no address-space limit, no alarm and no
// input held back until a marker shows (started stays false when asked for).
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                  const ChildOptions& options) {
  ChildRun run;
  if (argv.empty() || options.addressLimit > 0 || !options.marker.empty()) return run;
  const std::string in = ScratchName(".in"), out = ScratchName(".out"), err = ScratchName(".err");
  std::ofstream(in, std::ios::binary) << input;
  // Appended piece by piece: chained + makes GCC 12 give a false -Wrestrict warning.
  std::string command = "cd /d ";
  command += Word(directory, true);
  command += " && ";
  command += Word(argv[0], true);
  for (size_t i = 1; i < argv.size(); ++i) command.append(" ").append(Word(argv[i], false));
  command.append(" < ").append(Word(in, true)).append(" > ").append(Word(out, true));
  command.append(" 2> ").append(Word(err, true));
  run.status = std::system(command.c_str());
  run.started = run.exited = true;
  run.out = BareLines(ReadFile(out));
  run.err = BareLines(ReadFile(err));
  for (const std::string& name : {in, out, err}) std::remove(name.c_str());
  return run;
}
#else
bool ChildProcessesAvailable() { return true; }
bool ChildLimitsAvailable() { return true; }

namespace {

// An unlinked temporary file, for one of the child's standard streams.
int ScratchFile() {
  char name[] = "/tmp/othello-child-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

long PeakKb(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmPeak:");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 7, nullptr, 10);
}

std::string Contents(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  off_t at = 0;
  while ((got = pread(fd, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    at += got;
  }
  return text;
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                  const ChildOptions& options) {
  ChildRun run;
  const bool piped = !options.marker.empty();
  int pipeEnds[2] = {-1, -1};
  if (piped && pipe(pipeEnds) != 0) return run;
  const int in = piped ? pipeEnds[0] : ScratchFile(), out = ScratchFile(), err = ScratchFile();
  if (in < 0 || out < 0 || err < 0) return run;
  if (!piped) {
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
    lseek(in, 0, SEEK_SET);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    if (piped) close(pipeEnds[1]);
    if (chdir(directory.c_str()) != 0) _exit(125);
    if (options.addressLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressLimit), static_cast<rlim_t>(options.addressLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    alarm(options.seconds);
    execv(args[0], args.data());
    _exit(126);
  }
  int wstatus = 0;
  bool reaped = false;
  if (piped) {
    close(pipeEnds[0]);
    // The child waits for its input once it has shown the marker.
    for (;;) {
      if (waitpid(pid, &wstatus, WNOHANG) == pid) {
        reaped = true;
        break;
      }
      if ((Contents(out) + Contents(err)).find(options.marker) != std::string::npos) {
        usleep(20000);  // from the output's flush to the read
        run.peakKb = PeakKb(pid);
        break;
      }
      usleep(2000);
    }
    // The child may have ended already: no SIGPIPE for the test.
    const auto previous = signal(SIGPIPE, SIG_IGN);
    if (write(pipeEnds[1], input.data(), input.size()) < 0) {
    }
    close(pipeEnds[1]);
    signal(SIGPIPE, previous);
  }
  while (!reaped && waitpid(pid, &wstatus, 0) < 0) {
  }
  run.started = true;
  run.exited = WIFEXITED(wstatus);
  run.status = run.exited ? WEXITSTATUS(wstatus) : -1;
  run.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  if (!piped) close(in);
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}
#endif

namespace {

struct Shown {
  uint8_t squares[64];
  int ply;
  int turn;
};

// The board displays: "     N|cells|N  status" rows, the status of row 2 naming the ply and turn.
std::vector<Shown> ShownBoards(const std::string& out) {
  std::vector<Shown> boards;
  std::istringstream lines(out);
  std::string line;
  Shown board{};
  int rows = 0;
  while (std::getline(lines, line)) {
    if (line.size() < 17 || line.compare(0, 5, "     ") != 0 || line[6] != '|' || line[15] != '|') continue;
    const int row = line[5] - '1';
    if (row < 0 || row > 7 || line[16] != line[5]) continue;
    if (row == 0) rows = 0;
    for (int column = 0; column < 8; ++column) {
      const char c = line[7 + column];
      board.squares[row * 8 + column] = c == 'X' ? BLACK : c == 'O' ? WHITE : EMPTY;
    }
    if (row == 1) {
      board.ply = std::atoi(line.c_str() + 23);
      board.turn = line.find("end of game") != std::string::npos    ? END_OF_GAME
                   : line.find("Black's turn") != std::string::npos ? BLACK
                                                                    : WHITE;
    }
    if (++rows == 8 && row == 7) boards.push_back(board);
  }
  return boards;
}

bool Same(const Grid& grid, const Shown& board) {
  return std::memcmp(grid.squares, board.squares, 64) == 0 && grid.ply == board.ply && grid.turn == board.turn;
}

}  // namespace

std::string CheckShownGame(const std::string& out, int* plies) {
  const std::vector<Shown> boards = ShownBoards(out);
  if (boards.empty()) return "no board display";
  Grid grid;
  KVGridStart(grid);
  if (!Same(grid, boards[0])) return "the first board is not the start position";
  for (size_t i = 1; i < boards.size(); ++i) {
    int found = 0;
    Grid next = grid;
    for (unsigned s = 0; s < 64; ++s) {
      if (!KVIsLegal(grid, grid.turn, s)) continue;
      Grid after = grid;
      KVPlay(after, grid.turn, s);
      if (Same(after, boards[i])) {
        next = after;
        ++found;
      }
    }
    if (found != 1) return "board " + std::to_string(i) + " does not follow the one before by a legal move";
    grid = next;
  }
  if (grid.turn != END_OF_GAME) return "the last board is not the end of the game";
  if (plies != nullptr) *plies = grid.ply;
  return "";
}
