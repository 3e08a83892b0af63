/*
 * Checks the server report. ReportRows gives one row per measure, with a figure and a met for each
 * column, here disk then tmpfs. MetText joins the mets as "disk / tmpfs", with "-" where a column
 * has no target. ReportHeading names each column's directory and file system.
 */
#include <gtest/gtest.h>

#include "bench/Report.h"

namespace {

// Both columns meeting every target, with room.
Figures Good(FileSystem fs) {
  Figures f;
  f.fileSystem = fs;
  f.echo = {50, 500};
  f.debug = {60, 600};
  f.pipelinedPerSecond = 20000;
  f.burstDoutsPerSecond = 50000;
  f.idlePercent = 0.05;
  f.idleMemory.rss = 3000;
  f.loadMemory.rss = 3100;
  f.loadMemory.hwm = 3200;
  f.peakPrivateKiB = 600;
  return f;
}

// The first row whose measure starts with the prefix gives its met text; if none matches, the
// result is "no such row".
std::string MetOf(const std::vector<Figures>& columns, const std::string& measurePrefix) {
  for (const Row& r : ReportRows(columns)) {
    if (r.measure.rfind(measurePrefix, 0) == 0) return MetText(r.met);
  }
  return "no such row";
}

TEST(BenchReport, EveryTargetIsMetByGoodFigures) {
  const std::vector<Figures> columns = {Good(FileSystem::Disk), Good(FileSystem::Tmpfs)};
  int targets = 0;
  for (const Row& r : ReportRows(columns)) {
    if (r.met.empty()) continue;
    ++targets;
    SCOPED_TRACE(r.measure);
    // Debug median has no disk target, so its row reads "- / yes".
    EXPECT_TRUE(MetText(r.met) == "yes / yes" || MetText(r.met) == "- / yes");
  }
  EXPECT_EQ(targets, 8);
}

// Each case sets one figure of good columns, on disk and on tmpfs, at or
// just past a target's edge.
TEST(BenchReport, TargetsHoldUpToTheirBoundaryPerFileSystem) {
  using Set = void (*)(Figures&, double);
  const Set debugP99 = [](Figures& f, double v) { f.debug.p99Us = v; };
  const Set debugMedian = [](Figures& f, double v) { f.debug.medianUs = v; };
  const Set pipelined = [](Figures& f, double v) { f.pipelinedPerSecond = v; };
  const Set bursts = [](Figures& f, double v) { f.burstDoutsPerSecond = v; };
  const Set idle = [](Figures& f, double v) { f.idlePercent = v; };
  const Set rss = [](Figures& f, double v) { f.idleMemory.rss = v; };
  const Set hwm = [](Figures& f, double v) { f.loadMemory.hwm = v; };
  const Set peakPrivate = [](Figures& f, double v) { f.peakPrivateKiB = v; };
  // The edges these cases show: debug p99 up to 3 x echo p99 (1500); tmpfs debug median up to 4 x
  // echo median (200); at least 5000 pipelined requests/s; bursts at least 10000 on disk and 30000
  // on tmpfs; idle below 0.5 % on disk and at most 0.1 on tmpfs; VmRSS and VmHWM below 4096 KiB;
  // private peak below 1024 KiB.
  const struct {
    const char* row;
    Set set;
    double disk, tmpfs;
    const char* met;
  } cases[] = {
      {"  debug p99 / echo p99", debugP99, 1500, 1500.5, "yes / no"},  // 3 x echo
      // 4 x echo on tmpfs; disk has no target
      {"  debug median / echo median", debugMedian, 900, 200, "- / yes"},
      {"  debug median / echo median", debugMedian, 60, 200.5, "- / no"},
      {"dout requests/s, 0 pipelined", pipelined, 5000, 4999.9, "yes / no"},
      {"dout requests/s, 0 bursts", bursts, 10000, 10000, "yes / no"},  // tmpfs wants 30,000
      {"dout requests/s, 0 bursts", bursts, 9999, 30000, "no / yes"},
      {"idle CPU", idle, 0.1, 0.1, "yes / yes"},  // disk: under 0.5 %
      {"idle CPU", idle, 0.5, 0.11, "no / no"},
      {"idle CPU", idle, 0.499, 0.05, "yes / yes"},
      {"resident memory VmRSS, idle", rss, 4096, 4095, "no / yes"},  // 4 MiB
      {"peak resident VmHWM", hwm, 4095, 4096, "yes / no"},
      {"  of it private, most", peakPrivate, 1024, 1023, "no / yes"},  // 1 MiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + ": " + std::to_string(c.disk) + " / " +
                 std::to_string(c.tmpfs));
    std::vector<Figures> columns = {Good(FileSystem::Disk), Good(FileSystem::Tmpfs)};
    // The same setter changes both columns, each with its own value.
    c.set(columns[0], c.disk);
    c.set(columns[1], c.tmpfs);
    EXPECT_EQ(MetOf(columns, c.row), c.met);
  }
}

TEST(BenchReport, OneInstallationGivesOneFigureAndOneMetPerRow) {
  // A single column gives one figure and at most one met per row, and the debug median row then
  // shows the tmpfs met alone.
  const std::vector<Figures> columns = {Good(FileSystem::Tmpfs)};
  for (const Row& r : ReportRows(columns)) {
    SCOPED_TRACE(r.measure);
    EXPECT_EQ(r.figures.size(), 1u);
    EXPECT_LE(r.met.size(), 1u);
  }
  EXPECT_EQ(MetOf(columns, "  debug median / echo median"), "yes");
}

// The disk column's directory lies on tmpfs, so its line carries the TMPDIR hint; the tmpfs
// column's line has none.
TEST(BenchReport, HeadingNamesEachDirectoryAndFlagsAWrongFileSystem) {
  Figures disk = Good(FileSystem::Disk);
  disk.root = "/dev/shm/a";
  disk.type = "tmpfs";
  Figures tmpfs = Good(FileSystem::Tmpfs);
  tmpfs.root = "/dev/shm/b";
  tmpfs.type = "tmpfs";
  const std::string text = ReportHeading(RunContext{}, {disk, tmpfs});
  EXPECT_NE(text.find("disk:  /dev/shm/a on tmpfs (not a disk: see TMPDIR)\n"), std::string::npos);
  EXPECT_NE(text.find("tmpfs: /dev/shm/b on tmpfs\n"), std::string::npos);
  EXPECT_NE(text.find("Met: disk / tmpfs"), std::string::npos);
}

}  // namespace
