# Writes OUTPUT, a C++ source whose function FUNCTION returns the bytes of
# INPUT: the web page is compiled into the server, never read at run time.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made by cmake/embed.cmake from ${NAME}.\n#include <string_view>\n\n"
     "namespace {\nconstexpr char kBytes[${size} + 1] = {\n${bytes}0};\n}  // namespace\n\n"
     "std::string_view ${FUNCTION}() { return {kBytes, ${size}}; }\n")
