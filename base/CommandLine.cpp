/*
 * Reads the arguments left to right against the option table. Each argument is matched to an
 * option by its exact name, or by its part before "=" where the table allows, or else handed to
 * the operand handler, and any handler can end the reading. The result tells how the reading ended
 * and at which argument.
 */
#include "base/CommandLine.h"

#include <optional>

namespace {

const CommandOption* Find(const CommandLine& line, std::string_view name) {
  for (const CommandOption& option : line.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

CommandLineEnd ReadCommandLine(const CommandLine& line, std::span<const std::string_view> args) {
  using Reason = CommandLineEnd::Reason;
  bool optionsEnded = false;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string_view arg = args[at];
    // Once "--" has ended the options no lookup is made, so every later argument, even another
    // "--", goes to the operand handler.
    const CommandOption* option = optionsEnded ? nullptr : Find(line, arg);
    std::optional<std::string_view> value;
    if (option == nullptr && !optionsEnded && arg.starts_with("--")) {
      if (line.dashDashEnds && arg == "--") {
        optionsEnded = true;
        continue;
      }
      // With equalsValue, "--user=bob" gives eq 6, looks up "--user" and keeps "bob"; with eq at
      // npos, substr(0, npos) names the whole argument.
      const size_t eq = line.equalsValue ? arg.find('=') : std::string_view::npos;
      if (eq != std::string_view::npos) {
        option = Find(line, arg.substr(0, eq));
        value = arg.substr(eq + 1);
      }
      // A flag given a value is no option the program knows.
      if (option == nullptr || !option->takesValue) return {Reason::Unknown, at, arg.substr(0, eq)};
    }
    if (option == nullptr) {
      if (!line.operand) return {Reason::Unknown, at, arg};
      if (!line.operand(arg)) return {Reason::Stopped, at, arg};
      continue;
    }
    if (option->takesValue && !value) {
      if (at + 1 == args.size()) return {Reason::MissingValue, at, arg};
      value = args[++at];
    }
    if (!option->take(value.value_or(""))) {
      return {Reason::Stopped, at, option->name};
    }
  }
  return {Reason::Done, args.size(), {}};
}

OptionHandler KeepValue(std::string& field) {
  return [&field](std::string_view value) {
    field = value;
    return true;
  };
}

OptionHandler SetFlag(bool& field, bool to) {
  return [&field, to](std::string_view) {
    field = to;
    return true;
  };
}
