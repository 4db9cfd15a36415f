/*
 * Runs copies of the trainer on POSIX systems with fork and execv. The process numbers
 * StartProcess returns are what ReapProcesses polls and StopProcesses signals, and both collect
 * the children with waitpid.
 */
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "train_process.h"

std::string SelfPath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating null, so the returned length sets the end of the string.
  if (n > 0) return std::string(buffer, static_cast<size_t>(n));
  return argv0;
}

long StartProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid > 0 ? static_cast<long>(pid) : -1;
}

int ReapProcesses(std::vector<long>& running, int ms) {
  int failures = 0;
  for (int waited = 0;; waited += 50) {
    bool ended = false;
    for (size_t i = 0; i < running.size();) {
      int status = 0;
      const pid_t r = ::waitpid(pid_t(running[i]), &status, WNOHANG);
      if (r == pid_t(running[i]) || r < 0) {
        // A waitpid error, a death by signal and a nonzero exit code each count as one failure;
        // 127 means execv could not start the program.
        if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        running.erase(running.begin() + static_cast<long>(i));
        ended = true;
      } else {
        ++i;
      }
    }
    if (ended || running.empty() || waited >= ms) return failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool ParentAlive() {
  // Remembered at the first call, which must therefore come while the parent still runs.
  static const pid_t parent = ::getppid();
  return ::getppid() == parent;
}

void StopProcesses(const std::vector<long>& running) {
  // All are signalled before the first wait, so they shut down side by side.
  for (long pid : running) ::kill(pid_t(pid), SIGTERM);
  for (long pid : running) ::waitpid(pid_t(pid), nullptr, 0);
}
#endif
