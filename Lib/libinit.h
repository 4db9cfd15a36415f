// Engine library start-up: the sockets start-up, the library search path for
// pattern files, and the pattern cache.
#pragma once

// The process-wide search path for pattern files, set by KVLibInit.
extern char* KVLibPath;

// 0 on success; 1 when the sockets start-up failed (its message is printed on
// standard output, and the path and cache are still set up).
int KVLibInit();
