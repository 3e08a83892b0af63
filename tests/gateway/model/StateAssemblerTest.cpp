/*
 * Tests StateAssembler end to end. The fixture writes a configuration, has FastXmlText and
 * SlowXmlText produce both status files from a loaded Tessaro, and hands the assembler the
 * installation read back from disk. The tests feed the file texts with their arrival times and
 * read State. They check texts converted to UTF-8, the pairing of entries with devices, liveness
 * from the fast file's age, and how ReadProgram folds a week program.
 */
#include "gateway/model/StateAssembler.h"

#include <gtest/gtest.h>

#include "core/LoadConfig.h"
#include "devices/StatusFiles.h"
#include "drivers/serial/HB628.h"
#include "drivers/serial/LevelJet.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
using Clock = StateAssembler::Clock;

// HB628 devices sit in slots 1 and 4 and a LevelJet in slot 5. The literal is split after \xFC
// because a hex escape would otherwise take the following "c" and "e" as digits.
constexpr const char* kIni =
    "[Devices]\ndev1=hb628\ndev2=dummy_io\ndev4=hb628\ndev5=leveljet\n"
    "[Digital_Outputs]\nout0=2,0,-1,ein,K\xFC" "che\nout3=2,3,-1,uhr,Heizung,week.txt\nout9=2,1,-1,aus\n";

// The server writes the status files of the installation of kIni and one
// channel more; the gateway reads them with the configuration.
class StateAssemblerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.writeIni(kIni);
    // The program of out3 switches on at 06:00 and off at 22:00 on each of five days.
    inst.writeFile("week.txt", "1111100 06:00 on\n1111100 22:00 off\n");
    Tessaro& t = inst.t();
    LoadConfig(t);
    HB628& ai = dynamic_cast<HB628&>(*t.devices.get(1));
    ai.dataValid = true;
    // rawValue[1] of 12345 reaches the state as 12.345 volts, and the LevelJet level of 2005 as
    // 200.5.
    ai.rawValue[1] = 12345;
    dynamic_cast<LevelJet&>(*t.devices.get(5)).level = 2005;
    // Channel 12 is added to the server alone, so the slow file holds a digout that the
    // configuration lacks.
    PutChannel(t, 12, t.devices.get(2), 2, MODE_AUS);
    t.outputs.get(3)->info = "Mi 22:00";
    t.SlowId = 7;
    t.EnableOutput = false;
    // The message list begins with a line end, which the reader skips as an empty line.
    t.eventLog.MessageList = "\n12:00:30 Tessaro gestartet\n12:01:00 [\xE4] K\xFC" "che: ein";
    fast = FastXmlText(t);
    slow = SlowXmlText(t);
    assembler.setInstallation(ReadInstallation(inst.files(), inst.dir()));
  }
  TestInstallation inst;
  std::string fast, slow;
  StateAssembler assembler;
  Clock::time_point t0 = Clock::now();
};

TEST_F(StateAssemblerTest, FilesAndConfigurationMakeOneStateInUtf8) {
  assembler.onFast(fast, t0);
  assembler.onSlow(slow);
  const State s = assembler.state(t0 + 1s);
  EXPECT_TRUE(s.alive);
  EXPECT_EQ(s.slowid, 7);
  EXPECT_FALSE(s.enaoutp);
  // The four outputs are the channels 0, 3, 9 and 12.
  ASSERT_EQ(s.outputs.size(), 4u);
  EXPECT_EQ(s.outputs[0].name, "K\u00fcche");
  EXPECT_EQ(s.outputs[0].device, "dev2 dummy_io");
  EXPECT_EQ(s.outputs[1].info, "Mi 22:00");
  EXPECT_EQ(s.outputs[2].name, "dev2_ch1");  // the server's name for an unnamed channel
  EXPECT_EQ(s.outputs[3].name, "out12") << "a channel the configuration no longer has";
  EXPECT_EQ(s.messages.back(), "12:01:00 [\u00e4] K\u00fcche: ein");
  // The k-th entry of a kind is the k-th such device in slot order.
  ASSERT_EQ(s.ai.size(), 2u);
  EXPECT_EQ(s.ai[0].dev, 1);
  EXPECT_EQ(s.ai[1].dev, 4);
  EXPECT_DOUBLE_EQ(s.ai[0].ch[1], 12.345);
  EXPECT_FALSE(s.ai[1].valid);
  ASSERT_EQ(s.tank.size(), 1u);
  EXPECT_EQ(s.tank[0].dev, 5);
  EXPECT_DOUBLE_EQ(s.tank[0].level, 200.5);
  ASSERT_EQ(s.programs.size(), 1u);
  EXPECT_EQ(s.programs[0].n, 3);
  // Five days with two switches each give ten points; the last one falls on day 4.
  ASSERT_EQ(s.programs[0].points.size(), 10u);
  EXPECT_EQ(s.programs[0].points[1].minute, 22 * 60);
  EXPECT_EQ(s.programs[0].points[9].day, 4);
}

TEST_F(StateAssemblerTest, ServerIsDownWhenTheFastFileIsNotRewrittenForTwoSeconds) {
  assembler.onFast(fast, t0);
  assembler.onSlow(slow);
  // The server counts as alive while the fast file is younger than 2 s, so it is alive at 1999 ms
  // and not at 2000 ms. A new fast file at 3 s revives it.
  EXPECT_TRUE(assembler.state(t0 + 1999ms).alive);
  EXPECT_FALSE(assembler.state(t0 + 2s).alive);
  assembler.onFast(fast, t0 + 3s);
  EXPECT_TRUE(assembler.state(t0 + 3s).alive);
}

TEST_F(StateAssemblerTest, MissingOrCutFilesLeaveWhatTheyHeldOut) {
  EXPECT_FALSE(assembler.state(t0).alive) << "nothing read yet";
  // Text cut this way fails to parse, so the assembler holds no fast file and the server does not
  // count as alive.
  assembler.onFast(fast.substr(0, fast.size() - 9), t0);  // cut before </fast>
  assembler.onSlow(std::nullopt);
  State s = assembler.state(t0);
  EXPECT_FALSE(s.alive);
  EXPECT_TRUE(s.outputs.empty());

  assembler.onFast(fast, t0);
  s = assembler.state(t0);
  EXPECT_TRUE(s.alive);
  EXPECT_EQ(s.ai.size(), 2u);
  // The channels come from the slow file alone.
  EXPECT_TRUE(s.outputs.empty()) << "no slow file: no channels";
}

TEST_F(StateAssemblerTest, WithoutAConfigurationThereAreNoDevicesAndMissingDevicesHaveNoIndex) {
  // With no configuration in the directory, each entry stays in the state, but its device index is
  // -1.
  assembler.setInstallation(ReadInstallation(inst.files(), inst.dir() + "/none"));
  assembler.onFast(fast, t0);
  const State s = assembler.state(t0);
  ASSERT_EQ(s.ai.size(), 2u);
  EXPECT_EQ(s.ai[0].dev, -1);
}

TEST(ReadProgram, PointsAreFoldedIntoOneWeekAndOnlyChangesKept) {
  const std::vector<ProgramPoint> points =
      ReadProgram("0000001 23:00 on\n0000001 25:00 off\n1000000 05:00 off\n0100000 08:00 on\n");
  // Sunday 25:00 is Monday 01:00; Monday 05:00 repeats its "off", and
  // Sunday 23:00 the "on" that holds since Tuesday.
  ASSERT_EQ(points.size(), 2u);
  // Days count from Monday as 0, as Sunday 25:00 landing on day 0 at 01:00 shows.
  EXPECT_EQ(points[0].day, 0);
  EXPECT_EQ(points[0].minute, 60);
  EXPECT_FALSE(points[0].on);
  EXPECT_EQ(points[1].day, 1);
  EXPECT_EQ(points[1].minute, 8 * 60);
  EXPECT_TRUE(points[1].on);
}

}  // namespace
