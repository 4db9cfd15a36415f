// Worker processes of the trainer. The engine's state (search contexts, hash
// table, pattern cache) is process-wide, so parallel play runs as copies of the
// trainer itself, each started with its own worker number.
#pragma once
#include <string>
#include <vector>

// The path of the running program, for starting copies of it.
std::string SelfPath(const char* argv0);

// Starts `program` with the arguments; returns its process number or -1.
long StartProcess(const std::string& program, const std::vector<std::string>& args);

// Waits at most `ms` milliseconds for one of the processes to end. Removes the
// ended ones from `running` and returns how many of them failed.
int ReapProcesses(std::vector<long>& running, int ms);

// Whether the process that started this worker still runs: a worker whose
// master was ended alone must stop too, or a resumed run would find a second
// writer at the end of its files.
bool ParentAlive();

// Ends the given processes (an interrupted or failed stage).
void StopProcesses(const std::vector<long>& running);
