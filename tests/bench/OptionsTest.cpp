/*
 * Checks ParseOptions. Parse passes the arguments with fixed server and gateway paths. One test
 * pins the defaults of no arguments, and the table gives, for each argument list, the outcome and,
 * for a run, its change from those defaults.
 */
#include <gtest/gtest.h>

#include "bench/Options.h"

namespace {

// These two paths become options.server and options.gateway unless arguments override them.
ParsedOptions Parse(std::vector<std::string> args) {
  return ParseOptions(args, "/bin/tessaro", "/bin/tessaro_gateway");
}

TEST(BenchOptions, NoArgumentsGiveTheFullRunOnBothFileSystems) {
  const ParsedOptions p = Parse({});
  ASSERT_EQ(p.outcome, ParsedOptions::Outcome::Run);
  EXPECT_EQ(p.options.idleSeconds, 60);
  EXPECT_EQ(p.options.requests, 2000);
  EXPECT_EQ(p.options.pipelined, 20000);
  EXPECT_EQ(p.options.bursts, 2000);
  EXPECT_EQ(p.options.events, 200);
  EXPECT_EQ(p.options.server, "/bin/tessaro");
  EXPECT_EQ(p.options.gateway, "/bin/tessaro_gateway");
  EXPECT_EQ(p.options.only, Only::Both);
  EXPECT_TRUE(p.options.gatewayPart);
  EXPECT_TRUE(p.options.historyPart);
}

// Each case that runs gives what it changes of the options of no arguments;
// counts below their minimum are raised to it.
TEST(BenchOptions, ArgumentsSetTheirFieldsOrGiveTheUsageOrAnError) {
  using Outcome = ParsedOptions::Outcome;
  // The minimums that the cases show are idle seconds 1, requests 10, pipelined 100, bursts 10 and
  // events 20, while gap and port wait accept 0. A negative, partial, empty or too large count is
  // Invalid rather than raised. "--server" or "--gateway" without its value, or an unknown option,
  // gives Usage, while "--requests" or "--only" without a value gives Invalid. "--help" gives Help
  // even after another option.
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    // With no change, only the outcome is checked, as for every outcome but Run.
    void (*change)(Options&) = nullptr;
  } cases[] = {
      {{"--idle-seconds", "0"}, Outcome::Run, [](Options& o) { o.idleSeconds = 1; }},
      {{"--idle-seconds", "5"}, Outcome::Run, [](Options& o) { o.idleSeconds = 5; }},
      {{"--requests", "9"}, Outcome::Run, [](Options& o) { o.requests = 10; }},
      {{"--requests", "300"}, Outcome::Run, [](Options& o) { o.requests = 300; }},
      {{"--pipelined", "99"}, Outcome::Run, [](Options& o) { o.pipelined = 100; }},
      {{"--bursts", "9"}, Outcome::Run, [](Options& o) { o.bursts = 10; }},
      {{"--bursts", "10"}, Outcome::Run, [](Options& o) { o.bursts = 10; }},
      {{"--gap-us", "0"}, Outcome::Run, [](Options& o) { o.gapUs = 0; }},
      {{"--port-wait-seconds", "0"}, Outcome::Run, [](Options& o) { o.portWaitSeconds = 0; }},
      {{"--events", "19"}, Outcome::Run, [](Options& o) { o.events = 20; }},
      {{"--events", "20"}, Outcome::Run, [](Options& o) { o.events = 20; }},
      {{"--only", "disk"}, Outcome::Run, [](Options& o) { o.only = Only::Disk; }},
      {{"--only", "tmpfs"}, Outcome::Run, [](Options& o) { o.only = Only::Tmpfs; }},
      {{"--gateway", "/opt/gw", "--no-history"},
       Outcome::Run,
       [](Options& o) {
         o.gateway = "/opt/gw";
         o.historyPart = false;
       }},
      {{"--no-gateway"}, Outcome::Run, [](Options& o) { o.gatewayPart = false; }},
      {{"--requests"}, Outcome::Invalid},
      {{"--requests", "-1"}, Outcome::Invalid},
      {{"--requests", "12x"}, Outcome::Invalid},
      {{"--requests", ""}, Outcome::Invalid},
      {{"--bursts", "99999999999"}, Outcome::Invalid},
      {{"--only", "ext4"}, Outcome::Invalid},
      {{"--only"}, Outcome::Invalid},
      {{"--server"}, Outcome::Usage},
      {{"--gateway"}, Outcome::Usage},
      {{"--events", "x"}, Outcome::Invalid},
      {{"--fast"}, Outcome::Usage},
      {{"--keep", "--help"}, Outcome::Help},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    const ParsedOptions p = Parse(c.args);
    EXPECT_EQ(p.outcome, c.outcome);
    if (c.change == nullptr) continue;
    // The expected options start from those of no arguments, so every field the case does not
    // change must keep its default, compared as a whole with ==.
    Options expected = Parse({}).options;
    c.change(expected);
    EXPECT_TRUE(p.options == expected);
  }
}

}  // namespace
