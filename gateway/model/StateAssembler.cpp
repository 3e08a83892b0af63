/*
 * Builds one State from the last parsed fast and slow status documents and the installation.
 * Analog inputs come from the fast document; tanks, climate values, messages and outputs come from
 * the slow one. Each device entry is tied to an installation slot by position. The server counts
 * as alive only while a fast document has parsed within kStale of now.
 */
#include "gateway/model/StateAssembler.h"

#include "protocol/ChannelMode.h"
#include "protocol/StatusDocument.h"

namespace {

// An entry as the State shows it, with the index of the device it comes from.
AnalogInputs shown(const FastStatus::Ai& a, int dev) {
  return {.dev = dev, .valid = a.valid, .ch = a.ch};
}

TankLevel shown(const SlowStatus::Tank& t, int dev) {
  return {.dev = dev, .valid = t.valid, .id = t.id, .dist = t.dist, .level = t.level,
          .liter = t.liter, .percent = t.percent};
}

ClimateValues shown(const SlowStatus::Klp& k, int dev) {
  return {.dev = dev, .valid = k.valid, .last = k.last, .tmp = k.tmp, .hum = k.hum};
}

// The entries of one kind: the k-th comes from the k-th device of the kind
// that writes it, in slot order (-1 beyond them).
template <class Shown, class Entry>
std::vector<Shown> withDevices(const std::vector<Entry>& entries, const Installation& installation,
                               const statusxml::DeviceEntry& writer) {
  // Entries match the writer kind's devices by position: with devices in slots 2 and 5 and three
  // entries, the entries get 2, 5 and -1.
  const std::vector<int> slots = installation.devicesOf(writer.kind);
  std::vector<Shown> result;
  for (size_t k = 0; k < entries.size(); ++k) {
    result.push_back(shown(entries[k], k < slots.size() ? slots[k] : -1));
  }
  return result;
}

}  // namespace

void StateAssembler::onFast(std::optional<std::string_view> text, Clock::time_point at) {
  fast_ = text ? ParseFastXml(*text) : std::nullopt;
  // Only a parsed document moves the rewrite time; a failed read clears fast_, and that alone
  // makes the state not alive.
  if (fast_) lastRewrite_ = at;
}

void StateAssembler::onSlow(std::optional<std::string_view> text) {
  slow_ = text ? ParseSlowXml(*text) : std::nullopt;
}

State StateAssembler::state(Clock::time_point now) const {
  State s;
  s.alive = fast_ && lastRewrite_ && now - *lastRewrite_ < kStale;
  if (fast_) {
    s.slowid = fast_->slowid;
    s.ai = withDevices<AnalogInputs>(fast_->ai, installation_, statusxml::kAi);
  }
  if (!slow_) return s;
  // slowid comes from the fast document when there is one, else from the slow one.
  if (!fast_) s.slowid = slow_->slowid;
  s.enaoutp = slow_->enaoutp;
  s.tank = withDevices<TankLevel>(slow_->tank, installation_, statusxml::kTank);
  s.klp = withDevices<ClimateValues>(slow_->klp, installation_, statusxml::kKlp);
  s.messages = slow_->messages;
  for (const SlowStatus::Digout& d : slow_->outputs) {
    const ChannelConfig* config = nullptr;
    // Only 0 ... 31 is looked up in channels; any other number, or a channel without config, gets
    // the name outN and no device label.
    if (d.n >= 0 && d.n < 32 && installation_.channels[static_cast<size_t>(d.n)]) {
      config = &*installation_.channels[static_cast<size_t>(d.n)];
    }
    OutputState o{.n = d.n,
                  .name = config ? config->name : "out" + std::to_string(d.n),
                  .device = config ? installation_.deviceLabel(config->device) : "",
                  .mode = d.mode,
                  .value = d.value,
                  .valid = d.valid,
                  .timer = d.timer,
                  .timerOutput = d.timerOutput,
                  .info = d.info};
    // A channel is listed as a programme when it runs in clock mode (Uhr) or has a control file
    // configured.
    if (config && (o.mode == ChannelModeName(ChannelMode::Uhr) || !config->controlFile.empty())) {
      s.programs.push_back({o.n, o.name, config->controlFile, config->program});
    }
    s.outputs.push_back(std::move(o));
  }
  return s;
}
