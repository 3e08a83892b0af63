/*
 * Checks ReadCommandLine against a table of argument lists. Read builds a CommandLine with four
 * options whose handlers record their name and value in one string. It turns the equals,
 * double-dash and operand forms on by the bits of forms, then appends the end's reason, its index
 * and its name. Each expected string thus shows the handlers' calls in order and where reading
 * ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CommandLine.h"

namespace {

// Bits that are combined with |, so DashDash | Operands is 6.
enum Forms { Plain = 0, Equals = 1, DashDash = 2, Operands = 4 };

// What the handlers saw, then why and where the reading ended.
std::string Read(std::vector<std::string_view> args, int forms) {
  std::string seen;
  // Each handler appends its label and value. The one labelled "stop" returns false, which the
  // cases show ending the reading with reason "stopped" at that argument.
  const auto note = [&seen](std::string what) {
    return [&seen, what](std::string_view value) {
      seen += what + std::string(value) + " ";
      return what != "stop";
    };
  };
  CommandLine line{.options = {{"--flag", false, note("flag")},
                               {"-h", false, note("h")},
                               {"--stop", false, note("stop")},
                               {"--name", true, note("name=")}},
                   .equalsValue = (forms & Equals) != 0,
                   .dashDashEnds = (forms & DashDash) != 0};
  if (forms & Operands) line.operand = note("word:");
  const CommandLineEnd end = ReadCommandLine(line, args);
  // The names are indexed by the reason's numeric value, in the order done, stopped, unknown,
  // missing.
  static const char* const kReasons[] = {"done", "stopped", "unknown", "missing"};
  return seen + "| " + kReasons[static_cast<int>(end.reason)] + " " + std::to_string(end.at) + " " +
         std::string(end.name);
}

TEST(CommandLine, ReadsTheFormsEachProgramTakes) {
  const struct {
    std::vector<std::string_view> args;
    int forms;
    const char* expected;
  } cases[] = {
      {{}, Plain, "| done 0 "},
      {{"--name", "v", "--flag", "-h"}, Plain, "name=v flag h | done 4 "},
      {{"--name", "--flag"}, Plain, "name=--flag | done 2 "},
      {{"--flag", "--name"}, Plain, "flag | missing 1 --name"},
      {{"--bogus", "x"}, Plain, "| unknown 0 --bogus"},
      {{"word"}, Plain, "| unknown 0 word"},
      {{"--"}, Plain, "| unknown 0 --"},
      {{"--name=v"}, Plain, "| unknown 0 --name=v"},
      {{"--stop", "--bogus"}, Plain, "stop | stopped 0 --stop"},
      {{"--name=a=b", "--name="}, Equals, "name=a=b name= | done 2 "},
      {{"--flag=1"}, Equals, "| unknown 0 --flag"},
      {{"--bogus=1"}, Equals, "| unknown 0 --bogus"},
      {{"-h=1", "-1", "-", ""}, Operands, "word:-h=1 word:-1 word:- word: | done 4 "},
      {{"x", "--bogus"}, Operands, "word:x | unknown 1 --bogus"},
      {{"x", "--", "--flag", "-h", "--"},
       DashDash | Operands,
       "word:x word:--flag word:-h word:-- | done 5 "},
  };
  // shown quotes the arguments so a failing case can be told apart, including an empty argument.
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string_view a : c.args) shown += "'" + std::string(a) + "' ";
    EXPECT_EQ(Read(c.args, c.forms), c.expected) << shown;
  }
}

}  // namespace
