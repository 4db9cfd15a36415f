// Game ids: whoever knows a game's id may play in it, so ids are 128 bits
// drawn from the operating system's random source, never from a seeded generator.
#pragma once
#include <string>

// 32 lower-case hexadecimal digits; empty when the random source fails.
std::string WebRandomId();
