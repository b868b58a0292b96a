#pragma once

// The program's command line. Zephrel itself takes no arguments to do its work; the command line
// only answers --help and --version, before anything else happens (no display, lock or data folder
// is needed for either). Anything else is ignored with a word on stderr: a launcher or file
// manager that hands the program a file must still get a program that starts.

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace zephrel {

enum class CommandLineAction {
  kRun,      // start the program
  kHelp,     // --help or -h: the help text to stdout, status 0
  kVersion,  // --version: the version line to stdout, status 0
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::vector<std::string> ignored;  // the other arguments, in order
};

// Reads the arguments after the program name. The first --help, -h or --version decides; every
// other argument is ignored.
CommandLine parse_command_line(std::span<const char* const> args);

// The help text, ending in a line end.
std::string help_text();

// "zephrel 0.3.0" and a line end.
std::string version_text();

// Handles the command line of `main`: gives nothing when the program should start (after one line
// on `err` naming the arguments it ignores, if any), else prints what was asked for to `out` and
// gives the exit status.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zephrel
