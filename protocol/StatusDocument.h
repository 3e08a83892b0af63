#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/DeviceKind.h"

// The two status files, ../debug/fast.xml and ../debug/slow.xml: their
// element names, and the server's writer of each part. The gateway reads
// them by the same names (StatusDocumentReader.h). Front ends of every kind
// read these files, so the layout (indents, line ends, where a closing tag
// stands) is kept to the byte.

namespace statusxml {

inline constexpr char kFast[] = "fast";
inline constexpr char kSlow[] = "slow";
inline constexpr char kSlowId[] = "slowid";
inline constexpr char kDebug[] = "debug";
inline constexpr char kEnaoutp[] = "enaoutp";
inline constexpr char kMsg[] = "msg";

// The entries that devices write, one per device of a kind in slot order:
// a reader pairs the k-th entry with the k-th device of that kind.
struct DeviceEntry {
  const char* name;
  DeviceKind kind;
};
inline constexpr DeviceEntry kAi = {"AI", DeviceKind::HB628};           // in fast.xml
inline constexpr DeviceEntry kTank = {"tank", DeviceKind::LevelJet};    // in slow.xml
inline constexpr DeviceEntry kKlp = {"klp", DeviceKind::KlimaLoggPro};  // in slow.xml

inline constexpr char kValid[] = "valid";
inline constexpr char kCh[] = "CH";
inline constexpr char kId[] = "id";
inline constexpr char kDist[] = "dist";
inline constexpr char kLevel[] = "level";
inline constexpr char kLiter[] = "liter";
inline constexpr char kPercent[] = "percent";
inline constexpr char kLast[] = "last";
inline constexpr char kTmp[] = "tmp";
inline constexpr char kHum[] = "hum";

// One per configured channel, in channel order, after the device entries.
inline constexpr char kDigout[] = "digout";
inline constexpr char kOutn[] = "outn";
inline constexpr char kValue[] = "value";
inline constexpr char kMode[] = "mode";
inline constexpr char kTimerTime[] = "timer_time";
inline constexpr char kTimerOutput[] = "timer_output";
inline constexpr char kInfo[] = "info";

}  // namespace statusxml

// The writer. Each function appends one part to the text of a file; a file
// is its head, the devices' entries in slot order (in slow.xml then one
// digout per channel), and its tail. Texts are ISO 8859-1 bytes, as the
// declaration says, escaped here (base/Text xmlEscape).

void AppendFastHead(std::string& file, int32_t slowid);
// Readings in volts, channels 1 ... 8, written with three decimals.
void AppendAi(std::string& file, bool valid, const std::array<double, 8>& ch);
void AppendFastTail(std::string& file);

void AppendSlowHead(std::string& file, int32_t slowid, bool enaoutp);

struct TankEntry {
  bool valid = false;
  uint32_t id = 0;   // written as at least four hex digits
  double dist = 0;   // one decimal
  double level = 0;  // one decimal
  double liter = 0;  // no decimals
  int32_t percent = 0;
};
void AppendTank(std::string& file, const TankEntry& tank);

// last: the logger's update time as shown; tmp and hum by channel, as the
// data file writes them.
void AppendKlp(std::string& file, bool valid, std::string_view last,
               std::span<const std::string> tmp, std::span<const std::string> hum);

struct DigoutEntry {
  int32_t outn = 0;
  bool valid = false;
  bool value = false;
  std::string_view mode;  // aus, ein, uhr or slave
  int32_t timerMinutes = 0;
  int32_t timerOutput = 1;
  std::string_view info;
};
void AppendDigout(std::string& file, const DigoutEntry& d);

// The message list keeps its own line ends; the file ends right after its
// root's closing tag, without one.
void AppendSlowTail(std::string& file, std::string_view messageList);
