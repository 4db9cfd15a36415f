// Data-file access: the search along a colon-separated path, the raw open, the
// text header in its two forms (cut from a stream or from text in memory), and
// the header lookups. Strings handed out are allocated with KVMalloc and belong
// to the caller.
#pragma once
#include <cstdint>
#include <cstdio>

#include "errors.h"

inline constexpr int KV_HEADER_SIZE = 4096;  // header buffer, terminator included
inline constexpr int KV_NAME_SIZE = 1024;    // candidate file name, terminator included

// The first regular file of that name along the path: 0 with *fullName set
// (caller frees), or 14 with *fullName null.
ErrorCode KVFindFile(const char* name, const char* path, char** fullName);
// 0 with *stream open for reading raw bytes, or 15 (also for a directory).
ErrorCode KVOpenFile(const char* fullName, FILE** stream);
// Reads the header region into header[KV_HEADER_SIZE]; the stream then stands on
// the first byte after it. 0 or 16.
ErrorCode KVReadHeader(FILE* stream, char* header);
// Cuts the header region off the text at *cursor into header[KV_HEADER_SIZE] and
// moves the cursor past it. 0, 13 or 16.
ErrorCode KVSplitHeader(const char** cursor, char* header);

// The value of `key` (colon included) as a new string; a copy of `deflt` when the
// key is absent, or null (traced) when no default is given.
char* KVHeaderValue(const char* header, const char* key, const char* deflt);
int32_t KVHeaderInt(const char* header, const char* key, int32_t deflt);
// 1 when the "Version:" value is exactly `expected`, else 0.
int KVHeaderVersion(const char* header, const char* expected);

// Reads one decimal number (optional sign, digits, fraction, exponent; leading
// white space skipped) from [text, end), independent of the locale. Hexadecimal,
// "inf" and "nan" are not numbers here. Returns false when nothing parses;
// otherwise *value is the nearest double (±inf or 0 out of range) and *stop the
// first character after the number.
bool KVReadDecimal(const char* text, const char* end, double* value, const char** stop);

// Bytes from the stream's position to its end, or -1 when that cannot be told;
// the position is left where it was. Sizes read from a file are checked
// against it before anything is allocated.
int64_t KVBytesLeft(FILE* stream);
