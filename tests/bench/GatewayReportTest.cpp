/*
 * Checks GatewayRows, MetText and GatewayHeading. GoodGateway and GoodHistory give figures that
 * meet every target with room; each test changes them and finds a row by the start of its measure
 * text. A row whose met is empty has no target.
 */
#include <gtest/gtest.h>

#include "bench/GatewayReport.h"

namespace {

// Both parts meeting every target, with room.
GatewayFigures GoodGateway() {
  GatewayFigures g;
  g.measured = true;
  g.debugFloor = {300, 600};
  g.rename = {500, 900};
  // The event median of 2000 and p99 of 30000 lie far below the 50 ms and 100 ms edges tested
  // below.
  g.event = {2000, 30000};
  g.idle = {60, 0.12, 0.2, 0.21};
  g.idleNoHistory = {60, 0.10, 0.17, 0.18};
  g.loadMemory.rss = 11000;
  g.loadMemory.hwm = 11500;
  g.stateQuiet = {200, 400};
  g.stateUnderAttack = {300, 5000};
  g.attackMemory.rss = 20000;
  return g;
}

HistoryFigures GoodHistory() {
  HistoryFigures h;
  h.measured = true;
  h.weekColdMs = 2;
  h.weekWarmMs = 1;
  h.yearColdMs = 40;
  h.yearWarmMs = 20;
  return h;
}

// rfind at position 0 tests for a prefix, and the first matching row wins. "no such row" lets a
// test show that a row is left out.
std::string MetOf(const GatewayFigures& g, const HistoryFigures& h, const std::string& prefix) {
  for (const Row& r : GatewayRows(g, h)) {
    if (r.measure.rfind(prefix, 0) == 0) return MetText(r.met);
  }
  return "no such row";
}

TEST(BenchGatewayReport, EveryTargetIsMetByGoodFigures) {
  int targets = 0;
  for (const Row& r : GatewayRows(GoodGateway(), GoodHistory())) {
    SCOPED_TRACE(r.measure);
    ASSERT_EQ(r.figures.size(), 1u);
    if (r.met.empty()) continue;
    ++targets;
    EXPECT_EQ(MetText(r.met), "yes");
  }
  // These good parts yield ten rows with a target, each holding one figure.
  EXPECT_EQ(targets, 10);
}

// Each case sets one figure of good parts to the last value that meets its
// target, then to the first that does not.
TEST(BenchGatewayReport, TargetsHoldUpToTheirBoundary) {
  using G = GatewayFigures;
  using H = HistoryFigures;
  using Set = void (*)(G&, H&, double);
  // This setter also sets p99 to 60000, above every median tried and below the 100 ms p99 target,
  // so only the median decides.
  const Set eventMedian = [](G& g, H&, double v) { g.event = {v, 60000}; };
  const Set eventP99 = [](G& g, H&, double v) { g.event.p99Us = v; };
  const Set attackP99 = [](G& g, H&, double v) { g.stateUnderAttack.p99Us = v; };
  const Set attackRss = [](G& g, H&, double v) { g.attackMemory.rss = v; };
  const Set idle = [](G& g, H&, double v) { g.idle.percent = v; };
  const Set idleNoHistory = [](G& g, H&, double v) { g.idleNoHistory.percent = v; };
  // With the history-less schedPercent at 0, the values 0.1999 and 0.2 mark the edge of
  // recording's cost.
  const Set recording = [](G& g, H&, double v) {
    g.idle.schedPercent = v;
    g.idleNoHistory.schedPercent = 0;
  };
  const Set rss = [](G& g, H&, double v) { g.loadMemory.rss = v; };
  const Set hwm = [](G& g, H&, double v) { g.loadMemory.hwm = v; };
  const Set weekCold = [](G&, H& h, double v) { h.weekColdMs = v; };
  const Set weekWarm = [](G&, H& h, double v) { h.weekWarmMs = v; };
  const Set yearCold = [](G&, H& h, double v) { h.yearColdMs = v; };
  const struct {
    const char* row;
    Set set;
    double met, unmet;
  } cases[] = {
      {"mode change POST to its event", eventMedian, 50000, 50001},  // 50 ms
      {"mode change POST to its event", eventP99, 100000, 100001},   // 100 ms
      {"  under attack:", attackP99, 100000, 100001},                // 100 ms
      {"  gateway VmRSS under attack", attackRss, 65535, 65536},     // 64 MiB
      {"gateway idle CPU over 60 s, recording", idle, 0.499, 0.5},
      {"gateway idle CPU over 60 s, --history none", idleNoHistory, 0.499, 0.5},
      {"  recording's cost", recording, 0.1999, 0.2},
      {"gateway VmRSS", rss, 16383, 16384},  // 16 MiB
      {"gateway peak resident VmHWM", hwm, 16383, 16384},
      {"7-day query", weekCold, 49.9, 50},
      {"7-day query", weekWarm, 49.9, 50},
      {"1-year query", yearCold, 199.9, 200},
  };
  for (const auto& c : cases) {
    // Each case starts twice from fresh good figures: once with the last meeting value, expecting
    // "yes", and once with the first failing one, expecting "no".
    for (const auto& [value, met] : {std::pair{c.met, "yes"}, std::pair{c.unmet, "no"}}) {
      SCOPED_TRACE(std::string(c.row) + ": " + std::to_string(value));
      GatewayFigures g = GoodGateway();
      HistoryFigures h = GoodHistory();
      c.set(g, h, value);
      EXPECT_EQ(MetOf(g, h, c.row), met);
    }
  }
}

TEST(BenchGatewayReport, TheGatewaysOwnPartIsTheEventLessBothFloors) {
  for (const Row& r : GatewayRows(GoodGateway(), GoodHistory())) {
    if (r.measure.find("the gateway's own") != std::string::npos) {
      // Event median 2000 us, less the debug floor of 300 and the rename of 500, gives 1200 us,
      // shown as "1.20 ms".
      EXPECT_EQ(r.figures[0], "1.20 ms");
      return;
    }
  }
  ADD_FAILURE() << "no row of the gateway's own part";
}

// Default figures are not measured. Without the gateway part no row names the gateway; without
// history there is no "History:" heading and no query rows; with neither, there are no rows and
// the heading is empty.
TEST(BenchGatewayReport, APartNotMeasuredHasNoRowsAndNoHeading) {
  const GatewayFigures noGateway;
  const HistoryFigures noHistory;
  EXPECT_TRUE(GatewayRows(noGateway, noHistory).empty());
  EXPECT_EQ(GatewayHeading(noGateway, noHistory), "");
  for (const Row& r : GatewayRows(noGateway, GoodHistory())) {
    EXPECT_EQ(r.measure.find("gateway"), std::string::npos) << r.measure;
  }
  EXPECT_EQ(GatewayHeading(GoodGateway(), noHistory).find("History:"), std::string::npos);
  EXPECT_EQ(MetOf(GoodGateway(), noHistory, "7-day query"), "no such row");
}

}  // namespace
