// Starting the setup program and waiting for it, and reading the launcher's own command line
// into the arguments that the setup program receives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform.h"

// ReadArgument and MaxArgumentLength: the argument rule.
#include "ArgumentRule.h"

// The number of arguments after the program name on the launcher's command line.
int32_t ArgumentCount();

// Argument Index of the launcher's command line; index 0 is the launcher's own module path.
std::string ArgumentAt(int32_t Index);

// The quoted setup program, the launcher's arguments one by one, and the install switch.
std::string BuildSetupCommandLine(const std::string& SetupProgramPath);

// Starts the setup program and waits for it without a time limit; shows its own message when
// the start or the wait fails. True once the program has ended. ProgramFile, the handle that
// holds the setup program's file unchanged, is closed as soon as the start has returned.
bool RunSetupProgram(HANDLE ProgramFile);

extern std::string SetupCommandLine;
