/*
 * Turns the gateway's arguments into Options, or into an error message. ParseOptions skips the
 * program name and reads the rest against a table. The table's handlers fill one local Options
 * and, on a bad value, are given error for their message and stop the reading. Rules that join
 * several options are checked only after the whole line was read. The table has no operands and no
 * "=" form, so any argument that names no option is refused.
 */
#include "gateway/Options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "base/CommandLine.h"
#include "gateway/mqtt/MqttFace.h"

const char* const kUsage =
    "Usage: tessaro_gateway [options]\n"
    "Web page and JSON API of a Tessaro installation; run it in the installation's\n"
    "working directory (it reads ./Tessaro.ini and ../debug/*.xml).\n"
    "\n"
    "  --http ADDR:PORT     where the web face listens (default 127.0.0.1:8080; port 0:\n"
    "                       any free port, printed at start), or none; an address\n"
    "                       other than loopback needs --users\n"
    "  --server HOST:PORT   the command port (default 127.0.0.1:1969), IPv4 address\n"
    "  --users FILE         the users who may log in (name:crypt-hash lines)\n"
    "  --add-user NAME      with --users: add NAME, or give it a new password read\n"
    "                       from standard input, then exit\n"
    "  --tls-cert FILE      serve HTTPS with this certificate (PEM) ...\n"
    "  --tls-key FILE       ... and this private key (PEM)\n"
    "  --public-name NAME   a host name under which browsers reach the gateway\n"
    "                       (repeatable); besides localhost and its own addresses\n"
    "  --web-user NAME      the username of commands while nobody logs in (web)\n"
    "  --history FILE       record into this SQLite file (tessaro-history.sqlite in\n"
    "                       the working directory), or none\n"
    "  --history-batch S    write the recorded rows every S seconds (60)\n"
    "\n"
    "  --mqtt HOST[:PORT]   also publish to and take commands from an MQTT broker\n"
    "                       (port 1883), with Home Assistant discovery\n"
    "  --mqtt-user NAME     the broker's user name ...\n"
    "  --mqtt-password-file FILE  ... and the file whose first line is its password\n"
    "  --mqtt-cafile FILE   TLS to the broker, its certificate checked against FILE\n"
    "  --mqtt-prefix P      the topics' prefix (tessaro)\n"
    "  --discovery-prefix P Home Assistant's discovery prefix (homeassistant)\n"
    "  --mqtt-command-user NAME  the username of commands from MQTT (mqtt)\n"
    "  --help               this text\n";

bool ParseEndpoint(std::string_view text, uint32_t* address, uint16_t* port, bool anyPort) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  in_addr a{};
  if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &a) != 1) return false;
  const std::string_view digits = text.substr(colon + 1);
  unsigned p = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
  if (ec != std::errc() || end != digits.data() + digits.size() || p < (anyPort ? 0u : 1u) ||
      p > 65535) {
    return false;
  }
  *address = ntohl(a.s_addr);
  *port = static_cast<uint16_t>(p);
  return true;
}

bool IsLoopback(uint32_t address) {
  return (address >> 24) == 127;
}

bool ReachesBeyondLoopback(const std::string& address) {
  in_addr a{};
  // Text that is no IPv4 address, such as a host name, counts as reaching beyond loopback.
  return inet_pton(AF_INET, address.c_str(), &a) != 1 || !IsLoopback(ntohl(a.s_addr));
}

namespace {

bool TakeHttp(std::string_view value, Options& o, std::string* error) {
  uint32_t address = 0;
  // "none" turns the web face off and leaves the web address and port as they were.
  if (value == "none") {
    o.http = false;
  } else if (!ParseEndpoint(value, &address, &o.web.port, true)) {
    *error = "--http wants ADDR:PORT with an IPv4 address, or none";
    return false;
  } else {
    // The address is kept as the text before the last colon; the parsed number only proved it
    // valid.
    o.web.address = std::string(value.substr(0, value.rfind(':')));
  }
  return true;
}

bool TakeServer(std::string_view value, Options& o, std::string* error) {
  if (ParseEndpoint(value, &o.serverAddress, &o.serverPort)) return true;
  *error = "--server wants HOST:PORT with an IPv4 address";
  return false;
}

// Host names compare without case; the Host header's port is not part of one.
bool TakePublicName(std::string_view value, WebOptions& web, std::string* error) {
  std::string name(value);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  // Names are lowercased first, so "Tessaro.Example" is stored as "tessaro.example"; a name given
  // twice is appended twice.
  if (name.empty() || name.find_first_of(":/ ") != std::string::npos) {
    *error = "--public-name wants a host name without port, such as tessaro.example";
    return false;
  }
  web.publicNames.push_back(std::move(name));
  return true;
}

bool TakeHistoryBatch(std::string_view value, int& seconds, std::string* error) {
  int n = 0;
  // from_chars reads a minus sign, so "-5" parses and then fails the range check; "60s" fails on
  // its trailing text.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 3600) {
    *error = "--history-batch wants 1 ... 3600 seconds";
    return false;
  }
  seconds = n;
  return true;
}

// HOST or HOST:PORT; the host is not checked here, the broker's library
// resolves it.
bool TakeMqtt(std::string_view value, MqttOptions& mqtt, std::string* error) {
  const size_t colon = value.rfind(':');
  // With no colon, substr(0, npos) keeps the whole value as host and the port stays 1883. So
  // "broker" gives broker:1883 and "broker:8883" gives port 8883, while ":1883" leaves an empty
  // host and is refused.
  mqtt.host = std::string(value.substr(0, colon));
  unsigned p = 1883;
  if (colon != std::string_view::npos) {
    const std::string_view digits = value.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), p);
    // A bad port is marked 0, so the single test below refuses it together with the empty-host
    // case.
    if (ec != std::errc() || end != digits.data() + digits.size() || p < 1 || p > 65535) p = 0;
  }
  if (mqtt.host.empty() || p == 0) {
    *error = "--mqtt wants HOST or HOST:PORT";
    return false;
  }
  mqtt.port = static_cast<int>(p);
  return true;
}

bool TakeMqttPrefix(std::string_view value, MqttOptions& mqtt, std::string* error) {
  // The prefix is stored only once the check has accepted it; the check is given error for its
  // message.
  if (!CheckMqttPrefix(value, error)) return false;
  mqtt.prefix = value;
  return true;
}

bool TakeDiscoveryPrefix(std::string_view value, MqttOptions& mqtt, std::string* error) {
  if (!CheckDiscoveryPrefix(value, error)) return false;
  mqtt.discoveryPrefix = value;
  return true;
}

// A handler that gives the value to take, with the part of the options it
// fills and the place for its refusal.
template <typename Part>
OptionHandler Into(Part& part, std::string* error,
                   bool (*take)(std::string_view, Part&, std::string*)) {
  // The lambda keeps a reference to part, which must outlive the handler; ParseOptions keeps o
  // alive for the whole reading. The template makes take's type match the part given, so TakeHttp
  // gets the whole Options and TakePublicName only its web part.
  return [&part, error, take](std::string_view value) { return take(value, part, error); };
}

// Every option but --help takes a value; --help does not end the reading, so
// a wrong option after it is still refused.
CommandLine OptionTable(Options& o, std::string* error) {
  return {.options = {
              {"--help", false, SetFlag(o.help)},
              {"--http", true, Into(o, error, TakeHttp)},
              {"--server", true, Into(o, error, TakeServer)},
              {"--users", true, KeepValue(o.usersFile)},
              {"--add-user", true, KeepValue(o.addUser)},
              {"--tls-cert", true, KeepValue(o.web.tlsCert)},
              {"--tls-key", true, KeepValue(o.web.tlsKey)},
              {"--web-user", true, KeepValue(o.web.anonymousUser)},
              {"--public-name", true, Into(o.web, error, TakePublicName)},
              {"--history", true, KeepValue(o.history.file)},
              {"--history-batch", true, Into(o.history.batchSeconds, error, TakeHistoryBatch)},
              {"--mqtt", true, Into(o.mqtt, error, TakeMqtt)},
              {"--mqtt-user", true, KeepValue(o.mqtt.user)},
              {"--mqtt-password-file", true, KeepValue(o.mqtt.passwordFile)},
              {"--mqtt-cafile", true, KeepValue(o.mqtt.caFile)},
              {"--mqtt-prefix", true, Into(o.mqtt, error, TakeMqttPrefix)},
              {"--discovery-prefix", true, Into(o.mqtt, error, TakeDiscoveryPrefix)},
              {"--mqtt-command-user", true, KeepValue(o.mqtt.commandUser)},
          }};
}

// What the options mean together.
bool CheckTogether(const Options& o, std::string* error) {
  // The rules run in this order and the first that fails gives the message.
  if (!o.addUser.empty() && o.usersFile.empty()) {
    *error = "--add-user needs --users FILE";
    return false;
  }
  // --help and --add-user each give the run something to do, so they pass this rule even with
  // --http none.
  if (!o.http && o.mqtt.host.empty() && o.addUser.empty() && !o.help) {
    *error = "--http none leaves nothing to do without --mqtt";
    return false;
  }
  if (o.web.tlsCert.empty() != o.web.tlsKey.empty()) {
    *error = "--tls-cert and --tls-key go together";
    return false;
  }
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string* error) {
  Options o;
  // An argc of 0 gives an empty list.
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const CommandLineEnd end = ReadCommandLine(OptionTable(o, error), args);
  switch (end.reason) {
    case CommandLineEnd::Reason::Done:
      break;
    case CommandLineEnd::Reason::Stopped:
      // Only handlers made with Into return false, and each is given error for its refusal, so
      // nothing is added here.
      return std::nullopt;
    // The last argument may be an option whose value is missing, or one the
    // program does not know: the message cannot tell them apart.
    case CommandLineEnd::Reason::Unknown:
    case CommandLineEnd::Reason::MissingValue:
      *error =
          std::string(end.name) +
          (end.at + 1 == args.size() ? ": unknown option or missing value" : ": unknown option");
      return std::nullopt;
  }
  // --help does not skip these rules, so "--help --add-user bob" without --users is still refused.
  if (!CheckTogether(o, error)) return std::nullopt;
  return o;
}
