#pragma once

// The program's command line. Zephrel itself takes no arguments to do its work; the command line
// only answers --help and --version, before anything else happens (no display, lock or data folder
// is needed for either).

#include <optional>
#include <ostream>
#include <span>
#include <string>

namespace zephrel {

enum class CommandLineAction {
  kRun,         // no arguments: start the program
  kHelp,        // --help or -h: the help text to stdout, status 0
  kVersion,     // --version: the version line to stdout, status 0
  kUsageError,  // anything else: one line to stderr, status 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string error;  // for kUsageError: what was wrong, one line without its end
};

// Reads the arguments after the program name. The first argument that is not understood decides.
CommandLine parse_command_line(std::span<const char* const> args);

// The help text, ending in a line end.
std::string help_text();

// "zephrel 0.3.0" and a line end.
std::string version_text();

// Handles the command line of `main`: gives nothing when the program should start, else prints
// what was asked for (help and version to `out`, a usage error to `err`) and gives the exit status.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zephrel
