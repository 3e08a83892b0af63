#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The gateway's reader of the status files, by the names of
// StatusDocument.h, on pugixml: built into the gateway only, as the server
// links no XML parser. The files declare ISO 8859-1; the texts come out as
// UTF-8. A device entry carries no device index: the files give only the
// order, and statusxml::DeviceEntry the kind of device it comes from.

struct FastStatus {
  struct Ai {
    bool valid = false;
    std::array<double, 8> ch{};  // volts
  };
  int64_t slowid = 0;
  std::vector<Ai> ai;
};

struct SlowStatus {
  struct Tank {
    bool valid = false;
    std::string id;
    double dist = 0, level = 0, liter = 0, percent = 0;
  };
  struct Klp {
    bool valid = false;
    std::string last;
    // Channels 0 ... 8; nothing where the file holds no number ("ERR").
    std::vector<std::optional<double>> tmp, hum;
  };
  struct Digout {
    int n = 0;
    bool valid = false;
    bool value = false;
    std::string mode;
    int timer = 0;
    bool timerOutput = true;
    std::string info;
  };
  int64_t slowid = 0;
  bool enaoutp = true;
  std::vector<Tank> tank;
  std::vector<Klp> klp;
  std::vector<Digout> outputs;
  std::vector<std::string> messages;
};

// Nothing when the text is not a complete status file of that kind.
std::optional<FastStatus> ParseFastXml(std::string_view text);
std::optional<SlowStatus> ParseSlowXml(std::string_view text);
