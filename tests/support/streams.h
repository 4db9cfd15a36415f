// Streams over bytes held in memory, on every system the tests run on.
#pragma once
#include <cstdio>
#include <string>

// A stream open for reading and writing that starts with `bytes` and stands on
// the first one (fmemopen, which Windows lacks): an anonymous temporary file,
// deleted when the stream is closed. Null when no file can be made.
FILE* OpenBytes(const std::string& bytes);
