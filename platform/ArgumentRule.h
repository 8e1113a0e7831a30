// The one rule by which a command line divides into arguments. The launcher reads its own
// command line by it, and the POSIX layer splits the setup program's command line by it, where
// Windows hands a program its line whole.
//
// Separators are the codes 1 to 32; a double quote only switches them to literal and never
// becomes part of an argument; there is no escape character. Characters are compared as
// unsigned bytes, so every code above 127 is an ordinary character.
#pragma once
#include <cstddef>
#include <string>

// The most characters a launcher argument holds.
constexpr size_t MaxArgumentLength = 4096;

bool IsArgumentSeparator(unsigned char Character);

// Reads one argument of CommandLine from Position and moves Position to the first character not
// stepped over. An argument holds at most MostLength characters: an unquoted one that is longer
// goes on as the next argument, and a quoted stretch that would carry it past the limit loses
// its rest. An empty argument comes only at the end of the line (nothing left, or a lone double
// quote).
std::string ReadArgument(const char* CommandLine, size_t& Position, size_t MostLength = MaxArgumentLength);
