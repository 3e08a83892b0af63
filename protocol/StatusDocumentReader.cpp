/*
 * Turns the text of fast.xml or slow.xml into a FastStatus or SlowStatus with pugixml. rootOf
 * parses the whole text and finds the named root, then each parser walks the root's children by
 * the names of StatusDocument.h, adding one struct per entry in document order. Values pass
 * through number, which takes only a finite decimal with optional blanks around it; numberOr0,
 * integerOr0 and flag turn a missing or unreadable value into 0 or false, so one bad field does
 * not reject the file. A parser gives nothing only when the text fails to parse or lacks its root.
 */
#include "protocol/StatusDocumentReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <pugixml.hpp>

#include "protocol/StatusDocument.h"

using namespace statusxml;

namespace {

// A number is finite: from_chars also reads "nan" and "inf", which no
// reading is and which no consumer of the state can show.
std::optional<double> number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars skips no blanks, hence the trim above. The value must use every remaining byte, so
  // "12x" gives nothing, and so does an all-blank text.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// A missing element has an empty text and so reads as 0.
double numberOr0(const pugi::xml_node& n) { return number(n.text().get()).value_or(0); }

// A count or an index: a number within T's range, its fraction dropped; 0
// for any other (a cast from beyond the range would be undefined).
template <typename T>
T integerOr0(const pugi::xml_node& n) {
  // The cast truncates toward zero. For int, least is -2147483648, so 2147483647.9 gives
  // 2147483647, 2147483648 gives 0, and -3.7 gives -3.
  const double v = numberOr0(n);
  const double least = static_cast<double>(std::numeric_limits<T>::min());  // -2^k: exact
  return v >= least && v < -least ? static_cast<T>(v) : 0;
}
// Any nonzero number is true, such as "0.5" or "-1"; a missing element or a word is false.
bool flag(const pugi::xml_node& n) { return numberOr0(n) != 0; }

// The document's root element when it is named root and the text parsed whole.
std::optional<pugi::xml_node> rootOf(pugi::xml_document& doc, std::string_view text,
                                     const char* root) {
  // load_buffer detects the declared encoding and converts the texts to UTF-8. parse_ws_pcdata
  // keeps a text made only of blanks or line ends, such as a msg of "\n", instead of dropping it.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    return std::nullopt;
  }
  // The root must be the top element, so a fast file given to ParseSlowXml gives nothing.
  pugi::xml_node node = doc.child(root);
  if (!node) return std::nullopt;
  return node;
}

}  // namespace

std::optional<FastStatus> ParseFastXml(std::string_view text) {
  pugi::xml_document doc;
  const auto root = rootOf(doc, text, kFast);
  if (!root) return std::nullopt;
  FastStatus fast;
  fast.slowid = integerOr0<int64_t>(root->child(kSlowId));
  for (const pugi::xml_node ai : root->children(kAi.name)) {
    FastStatus::Ai& a = fast.ai.emplace_back();
    a.valid = flag(ai.child(kValid));
    // CH elements past the eighth are ignored, and missing ones leave their channels at 0.
    size_t k = 0;
    for (const pugi::xml_node ch : ai.children(kCh)) {
      if (k < a.ch.size()) a.ch[k++] = numberOr0(ch);
    }
  }
  return fast;
}

std::optional<SlowStatus> ParseSlowXml(std::string_view text) {
  pugi::xml_document doc;
  const auto root = rootOf(doc, text, kSlow);
  if (!root) return std::nullopt;
  SlowStatus slow;
  slow.slowid = integerOr0<int64_t>(root->child(kSlowId));
  // Without a debug element the chained child is empty, so enaoutp becomes false, not the struct's
  // default of true.
  slow.enaoutp = flag(root->child(kDebug).child(kEnaoutp));
  for (const pugi::xml_node t : root->children(kTank.name)) {
    SlowStatus::Tank& tank = slow.tank.emplace_back();
    tank.valid = flag(t.child(kValid));
    // The id stays as written: 1234 was written as "04d2".
    tank.id = t.child(kId).text().get();
    tank.dist = numberOr0(t.child(kDist));
    tank.level = numberOr0(t.child(kLevel));
    tank.liter = numberOr0(t.child(kLiter));
    tank.percent = numberOr0(t.child(kPercent));
  }
  for (const pugi::xml_node k : root->children(kKlp.name)) {
    SlowStatus::Klp& klp = slow.klp.emplace_back();
    klp.valid = flag(k.child(kValid));
    klp.last = k.child(kLast).text().get();
    // A channel that is not a number, such as "ERR", holds an empty optional, so the k-th value
    // still belongs to channel k.
    for (const pugi::xml_node v : k.children(kTmp)) klp.tmp.push_back(number(v.text().get()));
    for (const pugi::xml_node v : k.children(kHum)) klp.hum.push_back(number(v.text().get()));
  }
  for (const pugi::xml_node d : root->children(kDigout)) {
    SlowStatus::Digout& o = slow.outputs.emplace_back();
    o.n = integerOr0<int>(d.child(kOutn));
    o.valid = flag(d.child(kValid));
    o.value = flag(d.child(kValue));
    o.mode = d.child(kMode).text().get();
    o.timer = integerOr0<int>(d.child(kTimerTime));
    // The written channel number is read as a flag: 0 gives false and any other number true.
    o.timerOutput = flag(d.child(kTimerOutput));
    o.info = d.child(kInfo).text().get();
  }
  const std::string_view msg = root->child(kMsg).text().get();
  // Each line of msg becomes one message and empty lines are skipped. "\na\n\nb" gives "a" and
  // "b": when no '\n' follows, lf is the size and the loop ends past it.
  for (size_t at = 0; at < msg.size();) {
    const size_t lf = std::min(msg.find('\n', at), msg.size());
    if (lf > at) slow.messages.emplace_back(msg.substr(at, lf - at));
    at = lf + 1;
  }
  return slow;
}
