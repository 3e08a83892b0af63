/*
 * Builds an installation with every device kind, sets its devices, outputs, log and flags by hand,
 * renders the fast and slow status documents from that one Tessaro state and parses them back,
 * then checks each parsed field against the state or a value worked out by hand. LoadConfig has to
 * run before ApplyConfiguredModes and the timer start, which work on the outputs it configured.
 */
#include "protocol/StatusDocumentReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#include "core/LoadConfig.h"
#include "devices/OutputTable.h"
#include "devices/StatusFiles.h"
#include "drivers/net/KlimaLoggPro.h"
#include "drivers/serial/HB628.h"
#include "drivers/serial/LevelJet.h"
#include "gateway/model/Latin1.h"
#include "tests/support/TestInstallation.h"

namespace {

// Every kind of device that writes an entry, the analog inputs twice; channels
// in every mode, one with a timer running, on devices with and without a
// good last write.
constexpr char kEveryKind[] =
    "[Devices]\ndev0=netio230b\ndev1=hb628\ndev2=leveljet\ndev3=klimaloggpro\n"
    "dev4=denkovi_relais\ndev5=dummy_io\ndev6=hb628\n[Digital_Outputs]\n"
    "out0=0,0,-1,aus\nout1=4,0,2,ein\nout2=5,0,-1,slave\nout3=5,1,-1,uhr\nout7=5,2,-1,ein\n";

TEST(StatusDocument, WhatTheServerWritesIsWhatTheGatewayReads) {
  TestInstallation inst;
  inst.writeIni(kEveryKind);
  Tessaro& t = inst.t();
  LoadConfig(t);
  ApplyConfiguredModes(t);
  // Output 7 is forced off (last argument 0) for 30 minutes, so one channel carries a running
  // timer; the test stops if the call does not return 0.
  ASSERT_EQ(StartOutputTimer(t, 7, 30, 0), 0);
  // Only the dummy_io device gets a good last write; the other output devices stay without one, so
  // both cases of the valid flag are covered.
  t.devices.get(5)->outputsValid = true;
  t.outputs.get(0)->info = "K\xFC" "che & <Bad>";
  // The lowest 32-bit value must come back unchanged in both documents.
  t.SlowId = INT32_MIN;
  t.EnableOutput = false;
  t.eventLog.MessageList = "\n12:00:30 Tessaro gestartet\n12:01:00 [\x01] K\xFC" "che<&>: ein";
  auto& ai = dynamic_cast<HB628&>(*t.devices.get(1));
  ai.dataValid = true;
  std::copy_n(std::array{0, 1, 999, 1000, 12345, 50000, 65534, 65535}.begin(), 8, ai.rawValue);
  auto& tank = dynamic_cast<LevelJet&>(*t.devices.get(2));
  std::tie(tank.dataValid, tank.tankId, tank.distance, tank.level, tank.volume, tank.percent) =
      std::tuple(true, 0xab, 1000, 2005, 10000, 50);
  auto& klp = dynamic_cast<KlimaLoggPro&>(*t.devices.get(3));
  klp.dataValid = true;
  klp.lastUpdate = At(2026, 12, 9, 11, 59, 0);
  for (size_t k = 0; k < 9; ++k) {
    klp.temperature[k] = k == 4 ? "ERR" : std::to_string(k) + ".5";
    klp.humidity[k] = k == 8 ? "5<&" : std::to_string(40 + k);
  }

  const std::optional<FastStatus> fast = ParseFastXml(FastXmlText(t));
  const std::optional<SlowStatus> slow = ParseSlowXml(SlowXmlText(t));
  ASSERT_TRUE(fast && slow);
  EXPECT_EQ(std::tuple(fast->slowid, slow->slowid, slow->enaoutp),
            std::tuple(int64_t{INT32_MIN}, int64_t{INT32_MIN}, false));
  ASSERT_EQ(fast->ai.size(), 2u);
  // Two entries because dev1 and dev6 are both hb628; only dev1 has valid data.
  EXPECT_EQ(std::tuple(fast->ai[0].valid, fast->ai[1].valid), std::tuple(true, false));
  for (size_t k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(fast->ai[0].ch[k], ai.rawValue[k] / 1000.0);

  ASSERT_EQ(std::tuple(slow->tank.size(), slow->klp.size()), std::tuple(1u, 1u));
  const SlowStatus::Tank& level = slow->tank[0];
  // Traced from the settings: tank id 0xab gives "00ab", distance 1000 gives 100.0, level 2005
  // gives 200.5, volume 10000 gives 100000.0 litres.
  EXPECT_EQ(std::tuple(level.valid, level.id, level.dist, level.level, level.liter, level.percent),
            std::tuple(true, "00ab", 100.0, 200.5, 100000.0, 50.0));
  const SlowStatus::Klp& climate = slow->klp[0];
  EXPECT_EQ(std::tuple(climate.valid, climate.last), std::tuple(true, "09.12.2026 11:59:00"));
  ASSERT_EQ(std::tuple(climate.tmp.size(), climate.hum.size()), std::tuple(9u, 9u));
  for (size_t k = 0; k < 9; ++k) {
    // The "ERR" temperature and the humidity "5<&" are not numbers, so they come back as empty
    // values.
    EXPECT_EQ(climate.tmp[k], k == 4 ? std::nullopt : std::optional(k + 0.5)) << k;
    EXPECT_EQ(climate.hum[k], k == 8 ? std::nullopt : std::optional(40.0 + k)) << k;
  }

  std::vector<int> channels;
  for (const SlowStatus::Digout& o : slow->outputs) {
    channels.push_back(o.n);
    const DigitalOutput& c = *t.outputs.get(o.n);
    EXPECT_EQ(std::tuple(o.valid, o.value, o.mode, o.timer, o.timerOutput),
              std::tuple(c.device->isValid(), c.device->getOutputBit(c.devOutput) != 0,
                         OutputModeName(c.mode), c.timerMinutes, c.timerOutput != 0))
        << o.n;
    EXPECT_EQ(o.info, Latin1ToUtf8(c.info)) << o.n;
  }
  // Only configured channels appear, in ascending order.
  ASSERT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 7}));
  EXPECT_EQ(slow->outputs[0].info, "K\u00fcche & <Bad>");
  EXPECT_EQ(slow->messages, (std::vector<std::string>{"12:00:30 Tessaro gestartet",
                                                       "12:01:00 [?] K\u00fcche<&>: ein"}));
}

}  // namespace
