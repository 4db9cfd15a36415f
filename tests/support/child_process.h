// Running a built program as a child process: its input, its
// output, how it ended, optionally under an address-space limit; and the check
// of a console game from the board displays it printed.
#pragma once
#include <string>
#include <vector>

struct ChildRun {
  bool started = false;  // false: no child processes here, or fork failed
  bool exited = false;   // ended by exit, not by a signal
  int status = -1;       // the exit status, when exited
  int signal = 0;        // the signal that ended it, otherwise
  std::string out;
  std::string err;
  long peakKb = -1;  // with a marker: the child's peak address space then, in KiB
};

struct ChildOptions {
  unsigned long long addressLimit = 0;  // > 0: RLIMIT_AS in bytes
  unsigned seconds = 120;               // a child still running then is killed by an alarm
  // When set, the input goes through a pipe once the output (or error output) holds this text
  // (the child waits for its input meanwhile), and peakKb is read at that moment.
  std::string marker;
};

// Whether RunChild can run anything on this platform, and whether it can apply
// an address-space limit and a marker too (not on Windows).
bool ChildProcessesAvailable();
bool ChildLimitsAvailable();

// Runs argv[0] (a path) with `input` on standard input, in `directory`.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                  const ChildOptions& options = {});

// The console program's output replayed as a game: every board display follows
// the one before by a legal move and the last one is the end of the game.
// Returns "" or what is wrong; *plies gets the number of moves played.
std::string CheckShownGame(const std::string& out, int* plies = nullptr);
