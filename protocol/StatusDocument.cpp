#include "protocol/StatusDocument.h"

#include <cstdarg>

#include "base/Text.h"

using namespace statusxml;

namespace {

// The texts are single bytes of ISO 8859-1 ("K\xFCche"): a declaration
// without an encoding would make every parser read them as UTF-8 and reject
// the file.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";

// Each level is indented by three blanks.
void indent(std::string& file, int depth) { file.append(3 * static_cast<size_t>(depth), ' '); }

void openTag(std::string& file, int depth, const char* name) {
  indent(file, depth);
  appendf(file, "<%s>\n", name);
}

void closeTag(std::string& file, int depth, const char* name) {
  indent(file, depth);
  appendf(file, "</%s>\n", name);
}

// <name>value</name>, value escaped, without a line end.
void text(std::string& file, int depth, const char* name, std::string_view value) {
  indent(file, depth);
  appendf(file, "<%s>", name);
  file += xmlEscape(value);
  appendf(file, "</%s>", name);
}

void textLine(std::string& file, int depth, const char* name, std::string_view value) {
  text(file, depth, name, value);
  file += '\n';
}

// <name>value</name> on a line of its own, the value printed by format.
__attribute__((format(printf, 4, 5))) void line(std::string& file, int depth, const char* name,
                                                const char* format, ...) {
  indent(file, depth);
  appendf(file, "<%s>", name);
  va_list args;
  va_start(args, format);
  vappendf(file, format, args);
  va_end(args);
  appendf(file, "</%s>\n", name);
}

int bit(bool on) { return on ? 1 : 0; }

}  // namespace

void AppendFastHead(std::string& file, int32_t slowid) {
  file += kDeclaration;
  openTag(file, 0, kFast);
  line(file, 1, kSlowId, "%d", slowid);
}

void AppendAi(std::string& file, bool valid, const std::array<double, 8>& ch) {
  openTag(file, 1, kAi.name);
  line(file, 2, kValid, "%d", bit(valid));
  for (const double volts : ch) line(file, 2, kCh, "%.3f", volts);
  closeTag(file, 1, kAi.name);
}

void AppendFastTail(std::string& file) { closeTag(file, 0, kFast); }

void AppendSlowHead(std::string& file, int32_t slowid, bool enaoutp) {
  file += kDeclaration;
  openTag(file, 0, kSlow);
  line(file, 1, kSlowId, "%d", slowid);
  openTag(file, 1, kDebug);
  line(file, 2, kEnaoutp, "%d", bit(enaoutp));
  closeTag(file, 1, kDebug);
}

void AppendTank(std::string& file, const TankEntry& tank) {
  openTag(file, 1, kTank.name);
  line(file, 2, kValid, "%d", bit(tank.valid));
  line(file, 2, kId, "%04x", tank.id);
  line(file, 2, kDist, "%.1f", tank.dist);
  line(file, 2, kLevel, "%.1f", tank.level);
  line(file, 2, kLiter, "%.0f", tank.liter);
  line(file, 2, kPercent, "%d", tank.percent);
  closeTag(file, 1, kTank.name);
}

void AppendKlp(std::string& file, bool valid, std::string_view last,
               std::span<const std::string> tmp, std::span<const std::string> hum) {
  openTag(file, 1, kKlp.name);
  line(file, 2, kValid, "%d", bit(valid));
  textLine(file, 2, kLast, last);
  for (const std::string& value : tmp) textLine(file, 2, kTmp, value);
  for (const std::string& value : hum) textLine(file, 2, kHum, value);
  closeTag(file, 1, kKlp.name);
}

void AppendDigout(std::string& file, const DigoutEntry& d) {
  // Unlike the device entries, a digout starts at the margin, and its
  // closing tag follows info on the same line.
  openTag(file, 0, kDigout);
  line(file, 1, kOutn, "%d", d.outn);
  line(file, 1, kValid, "%d", bit(d.valid));
  line(file, 1, kValue, "%d", bit(d.value));
  textLine(file, 1, kMode, d.mode);
  line(file, 1, kTimerTime, "%d", d.timerMinutes);
  line(file, 1, kTimerOutput, "%d", d.timerOutput);
  text(file, 1, kInfo, d.info);
  closeTag(file, 0, kDigout);
}

void AppendSlowTail(std::string& file, std::string_view messageList) {
  textLine(file, 1, kMsg, messageList);
  appendf(file, "</%s>", kSlow);
}
