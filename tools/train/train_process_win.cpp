/*
 * Runs copies of the trainer on Windows with CreateProcess. StartProcess keeps each process handle
 * in gHandles under its process number; ReapProcesses polls these handles and StopProcesses
 * terminates through them. Both close the handle and drop its entry once the process has ended.
 */
#if defined(_WIN32)
#include <windows.h>

#include <map>

#include "train_process.h"

namespace {
// Process numbers handed out, with their handles.
std::map<long, HANDLE> gHandles;

std::string Quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string SelfPath(const char* argv0) {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A path too long for the buffer is cut and reported as the full buffer size, so that case falls
  // back to argv0 too.
  if (n > 0 && n < sizeof buffer) return std::string(buffer, n);
  return argv0;
}

long StartProcess(const std::string& program, const std::vector<std::string>& args) {
  std::string line = Quote(program);
  for (const std::string& a : args) line.append(" ").append(Quote(a));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return -1;
  // Only the process handle stays open, which also keeps Windows from reusing the process number
  // while it is a key of gHandles.
  CloseHandle(info.hThread);
  gHandles[static_cast<long>(info.dwProcessId)] = info.hProcess;
  return static_cast<long>(info.dwProcessId);
}

int ReapProcesses(std::vector<long>& running, int ms) {
  int failures = 0;
  for (int waited = 0;; waited += 50) {
    bool ended = false;
    for (size_t i = 0; i < running.size();) {
      HANDLE h = gHandles[running[i]];
      DWORD code = 0;
      if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) {
        if (!GetExitCodeProcess(h, &code) || code != 0) ++failures;
        CloseHandle(h);
        gHandles.erase(running[i]);
        // The next entry moves into slot i, so i must not advance here.
        running.erase(running.begin() + static_cast<long>(i));
        ended = true;
      } else {
        ++i;
      }
    }
    if (ended || running.empty() || waited >= ms) return failures;
    Sleep(50);
  }
}

bool ParentAlive() { return true; }

void StopProcesses(const std::vector<long>& running) {
  for (long pid : running) {
    HANDLE h = gHandles[pid];
    TerminateProcess(h, 1);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    gHandles.erase(pid);
  }
}
#endif
