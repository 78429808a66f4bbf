// The controlling terminal for the command-line front end: is a standard stream a
// terminal, read a line, read a password without echo.
#pragma once

#include <string>

namespace kolvane::platform {

enum class StdStream { In = 0, Out = 1, Err = 2 };

// True when the standard stream is attached to a terminal.
bool IsTerminal(StdStream stream);
// Reads one line from standard input without its line end; false at end of input.
bool ReadLine(std::string& line);
// Writes `prompt` to standard error and reads a line from the terminal with echo off
// (restored afterwards, also when reading fails); false at end of input.
bool ReadPasswordNoEcho(const std::string& prompt, std::string& password);

}  // namespace kolvane::platform
