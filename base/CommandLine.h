#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A program's command line, read against a table of its options.
//
// An argument names an option when it equals the option's name ("--keep",
// "-h"), or, where the program takes that form, when its part before the
// first "=" does ("--user=bob"). A value is the next argument whatever it
// looks like ("--user --help" names the user "--help"), or the text after
// that "=". An argument that names no option is an operand when the program
// takes operands and it does not start with "--"; otherwise it is unknown.

// A handler gets the option's value (empty for an option without one) and
// returns false to stop the reading: on --help, or after refusing the value
// and keeping why.
using OptionHandler = std::function<bool(std::string_view value)>;

struct CommandOption {
  std::string_view name;  // with its dashes
  bool takesValue = false;
  OptionHandler take = {};
};

struct CommandLine {
  std::vector<CommandOption> options;
  bool equalsValue = false;    // "--name=value" besides "--name value"
  bool dashDashEnds = false;   // after "--" every argument is an operand
  OptionHandler operand = {};  // not set: there are no operands
};

struct CommandLineEnd {
  enum class Reason { Done, Stopped, Unknown, MissingValue };
  Reason reason = Reason::Done;
  size_t at = 0;          // the argument the reading ended at
  std::string_view name;  // Unknown: the argument, or its part before "=";
                          // MissingValue: the option
};

// args: the arguments after the program's name. The views in the result
// point into them.
CommandLineEnd ReadCommandLine(const CommandLine& line, std::span<const std::string_view> args);

// Handlers for the plain cases: keep the value, or set a flag.
OptionHandler KeepValue(std::string& field);
OptionHandler SetFlag(bool& field, bool to = true);
