/*
 * Turns the benchmark's arguments into Options. ParseOptions seeds the two paths, then builds a
 * table whose handlers write straight into the local ParsedOptions, and maps how the reading ended
 * onto an outcome. Handlers record Help or Invalid themselves and return false to stop; an unknown
 * argument or a missing path becomes Usage. The table has no operand handler, no "=" form and no
 * "--" end, so every argument that is not an option is unknown.
 */
#include "bench/Options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "base/CommandLine.h"

const char* const kUsage =
    "usage: tessaro_bench [--idle-seconds N] [--requests N] [--pipelined N] [--bursts N]\n"
    "                     [--gap-us N] [--port-wait-seconds N] [--events N]\n"
    "                     [--server PATH] [--gateway PATH] [--no-gateway] [--no-history]\n"
    "                     [--only disk|tmpfs] [--memory-detail] [--keep]\n";

namespace {

const char* const kOnlyWanted = "--only takes disk or tmpfs";

std::string CountWanted(std::string_view name) {
  return std::string(name) + " needs a number of at least 0";
}

// strtol skips leading white space and takes a sign, so " 5" and "+5" give 5; trailing text as in
// "12x", errno set on overflow, a negative number or one above INT_MAX each refuse.
bool ParseCount(std::string_view value, int* count) {
  if (value.empty()) return false;
  const std::string text(value);
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || n < 0 || n > INT_MAX) return false;
  *count = static_cast<int>(n);
  return true;
}

// Returning false makes the handler stop the reading, so the first refusal is the error kept.
bool Refuse(ParsedOptions& parsed, std::string why) {
  parsed.outcome = ParsedOptions::Outcome::Invalid;
  parsed.error = std::move(why);
  return false;
}

// A count is raised to its minimum.
CommandOption Count(std::string_view name, int& field, int minimum, ParsedOptions& parsed) {
  return {name, true, [name, &field, minimum, &parsed](std::string_view value) {
            int n = 0;
            if (!ParseCount(value, &n)) return Refuse(parsed, CountWanted(name));
            // Values under the minimum are taken and raised, not refused: "--requests 3" stores
            // 10, while "--gap-us 0" stays 0.
            field = std::max(minimum, n);
            return true;
          }};
}

// The handlers hold references to parsed and its options, so the table is only good while parsed
// stays where it is; ParseOptions uses it within one call.
CommandLine OptionTable(ParsedOptions& parsed) {
  Options& o = parsed.options;
  return {.options = {
              Count("--idle-seconds", o.idleSeconds, 1, parsed),
              Count("--requests", o.requests, 10, parsed),
              Count("--pipelined", o.pipelined, 100, parsed),
              Count("--bursts", o.bursts, 10, parsed),
              Count("--gap-us", o.gapUs, 0, parsed),
              Count("--port-wait-seconds", o.portWaitSeconds, 0, parsed),
              Count("--events", o.events, 20, parsed),
              {"--server", true, KeepValue(o.server)},
              {"--gateway", true, KeepValue(o.gateway)},
              {"--no-gateway", false, SetFlag(o.gatewayPart, false)},
              {"--no-history", false, SetFlag(o.historyPart, false)},
              {"--only", true,
               [&parsed](std::string_view value) {
                 if (value != "disk" && value != "tmpfs") return Refuse(parsed, kOnlyWanted);
                 parsed.options.only = value == "disk" ? Only::Disk : Only::Tmpfs;
                 return true;
               }},
              {"--memory-detail", false, SetFlag(o.memoryDetail)},
              {"--keep", false, SetFlag(o.keep)},
              {"--help", false,
               [&parsed](std::string_view) {
                 // Returning false ends the reading as Stopped, so arguments after --help are not
                 // looked at, unknown ones included.
                 parsed.outcome = ParsedOptions::Outcome::Help;
                 return false;
               }},
          }};
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::string& defaultServer,
                           const std::string& defaultGateway) {
  ParsedOptions parsed;
  parsed.options.server = defaultServer;
  parsed.options.gateway = defaultGateway;
  const CommandLineEnd end =
      ReadCommandLine(OptionTable(parsed), std::vector<std::string_view>(args.begin(), args.end()));
  // Stopped keeps the outcome its handler set, Help or Invalid; Done leaves Run.
  switch (end.reason) {
    case CommandLineEnd::Reason::Done:
    case CommandLineEnd::Reason::Stopped:
      break;
    case CommandLineEnd::Reason::Unknown:
      parsed.outcome = ParsedOptions::Outcome::Usage;
      break;
    // A count or --only without its value is refused like a wrong one; a
    // path without its value shows the usage.
    case CommandLineEnd::Reason::MissingValue:
      if (end.name == "--server" || end.name == "--gateway") {
        parsed.outcome = ParsedOptions::Outcome::Usage;
      } else {
        Refuse(parsed, end.name == "--only" ? kOnlyWanted : CountWanted(end.name));
      }
      break;
  }
  return parsed;
}
