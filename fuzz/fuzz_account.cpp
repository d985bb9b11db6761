// The account service's answers as the workbench reads them. The first line of the input names the request
// path, the HTTP status and the Content-Type ("status 200 application/json"); the rest is the body. The
// answer goes through the client's reading, then through whatever reads that kind of answer: the ticket of
// a sign-in, the monitor cache with every printer's details and appearance form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/client.h"
#include "account/monitor.h"
#include "account/session.h"
#include "doc/values.h"

namespace {

std::string_view word(std::string_view& line) {
  auto space = line.find(' ');
  auto w = line.substr(0, space);
  line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace a = sf::account;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view line = nl == std::string_view::npos ? in : in.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  auto path = word(line);
  auto statusText = word(line);
  int status = 0;
  for (char c : statusText.substr(0, 3))
    if (c >= '0' && c <= '9') status = status * 10 + (c - '0');

  auto answer = a::readAnswer(path, status, line, body);
  if (!answer) {
    if (answer.error().message.empty()) std::abort();
    if (status >= 200 && status <= 299 && answer.error().code != 0) std::abort();  // only failures carry a status
    return 0;
  }
  if (!answer->is_object()) std::abort();

  auto t = a::ticketOf(*answer);
  (void)t;
  a::monitorCache cache{*answer};
  (void)cache.live();
  (void)cache.authenticated();
  (void)cache.notice();
  (void)cache.updatedAt();
  nlohmann::json book = {{"printerPreferences", sf::doc::at(*answer, "preferences")}};
  for (const auto* p : cache.printers()) {
    auto details = a::printerDetails(*p, book);
    if (sf::doc::str(sf::doc::at(details, "key")) != a::printerKey(*p)) std::abort();
    auto icon = sf::doc::str(sf::doc::at(details, "icon"));
    if (!icon.starts_with("/monitor-") || !icon.ends_with(".png")) std::abort();
    auto settings = a::appearanceSettings(
        details, sf::doc::str(sf::doc::at(*p, "name")), "A1",
        [](const std::string& name) { return name.size() % 2 ? std::string("#1A2b3C") : std::string(); });
    if (settings) a::storePreferences(book, a::printerKey(*p), *settings);
  }
  return 0;
}
