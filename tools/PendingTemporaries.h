// The temporaries of the packer's pending output files, for an interrupt to remove before the
// process ends. Kept in fixed storage, the paths copied rather than pointed to, so that a POSIX
// signal handler may read them; on Windows, where the handler runs on a thread of its own, the
// caller keeps them under its lock.
#pragma once
#include <string>

// A path too long for the fixed storage, or one beyond its few places, is not remembered.
void RememberTemporary(const std::string& Path);

void ForgetTemporary(const std::string& Path);

// Calls Remove with each remembered path; safe in a signal handler when Remove is.
void RemoveRememberedTemporaries(void (*Remove)(const char* Path));
