// velmora-testhost: serves the built page with the bridge over HTTP on 127.0.0.1, so a browser
// can run the real page against the real core.
//   velmora-testhost --port N [--local DIR] [--roaming DIR] [--resources DIR] [--ask yes|no]
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "assets.hpp"
#include "http.hpp"
#include "plugins/bridge.hpp"
#include "plugins/database_setup.hpp"
#include "plugins/page_files.hpp"
#include "support/console.hpp"

namespace {

using namespace velmora;
using nlohmann::json;
using testhost::HttpRequest;
using testhost::HttpResponse;

struct Options {
  int port = -1;
  std::optional<std::filesystem::path> local, roaming, resources;
  bool ask_yes = true;
};

int usage(const std::string& problem) {
  std::cerr << "velmora-testhost: " << problem << "\n"
            << "usage: velmora-testhost --port N [--local DIR] [--roaming DIR] [--resources DIR]"
               " [--ask yes|no]\n";
  return 2;
}

// Answers questions as told and prints every dialog; holds each page's undelivered events.
class TestPluginHost final : public plugins::PluginHost {
 public:
  explicit TestPluginHost(bool ask_yes) : ask_yes_(ask_yes) {}

  void show_dialog(const plugins::DialogRequest& r, std::function<void(bool)> answer) override {
    const bool question = r.buttons == plugins::DialogRequest::Buttons::YesNo;
    console::out(std::string(question ? "[ask] " : "[message] ") + r.title + ": " + r.message);
    answer(question ? ask_yes_ : true);
  }

  void deliver(const plugins::Delivery& d) override {
    pending_[d.owner].push_back({{"handler", d.handler}, {"event", d.event}});
  }

  json take_events(const std::string& page) {
    json events = json::array();
    auto it = pending_.find(page);
    if (it == pending_.end()) return events;
    for (auto& e : it->second) events.push_back(std::move(e));
    pending_.erase(it);
    return events;
  }

 private:
  bool ask_yes_;
  std::map<std::string, std::deque<json>> pending_;
};

std::string with_bridge(std::string html) {
  static const std::string tag = "<script src=\"/__velmora/bridge.js\"></script>";
  auto head = html.find("<head>");
  if (head == std::string::npos) return tag + html;
  return html.insert(head + 6, tag);
}

class Server {
 public:
  Server(int port, plugins::Bridge& bridge, TestPluginHost& host)
      : port_(port), bridge_(bridge), host_(host), pages_(assets::page_files()) {}

  HttpResponse respond(const HttpRequest& r) {
    if (!from_loopback(r)) return {403, "text/plain; charset=utf-8", "forbidden"};
    std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    if (path == "/__velmora/invoke") {
      if (r.method != "POST") return {405, "text/plain; charset=utf-8", "POST only"};
      return invoke(r.body);
    }
    if (r.method != "GET" && r.method != "HEAD") return {405, "text/plain; charset=utf-8", "GET only"};
    if (path == "/__velmora/bridge.js")
      return {200, "text/javascript", plugins::injected_script("http", assets::bridge_script())};
    if (path == "/") path = "/index.html";
    auto bytes = pages_.find(path);
    if (!bytes) return {404, "text/plain; charset=utf-8", "not found"};
    std::string body(bytes->begin(), bytes->end());
    if (path == "/index.html") body = with_bridge(std::move(body));
    return {200, std::string(plugins::content_type_for(path)), std::move(body)};
  }

 private:
  // Only pages of this host may call in: the Host and (when sent) the Origin must be ours.
  bool from_loopback(const HttpRequest& r) const {
    const std::string p = std::to_string(port_);
    auto host = r.headers.find("host");
    if (host == r.headers.end() || (host->second != "127.0.0.1:" + p && host->second != "localhost:" + p))
      return false;
    auto origin = r.headers.find("origin");
    return origin == r.headers.end() || origin->second == "http://127.0.0.1:" + p ||
           origin->second == "http://localhost:" + p;
  }

  // {"ok":VALUE,"events":[...]} or {"err":VALUE,"events":[...]}: the answer's text as the core
  // wrote it (its keys in the core's order), then the page's pending events.
  HttpResponse invoke(const std::string& body) {
    auto request = plugins::parse_bridge_request(body);
    std::string envelope;
    std::string page;
    if (!request) {
      envelope = plugins::reply_envelope(std::unexpected(velmora::json::Text::string(request.error())));
    } else {
      page = request->page;
      std::optional<plugins::BridgeReply> reply;
      bridge_.handle(*request, plugins::CallOrigin{}, [&](plugins::BridgeReply r) { reply = std::move(r); });
      envelope = plugins::reply_envelope(
          reply ? std::move(*reply) : std::unexpected(velmora::json::Text::string("no answer")));
    }
    envelope.pop_back();  // the envelope's closing brace
    envelope += ",\"events\":";
    velmora::json::write(host_.take_events(page), envelope);
    envelope += '}';
    return {200, "application/json", std::move(envelope)};
  }

  int port_;
  plugins::Bridge& bridge_;
  TestPluginHost& host_;
  plugins::PageFiles pages_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v = value();
    if (!v) return usage("missing value for " + a);
    if (a == "--port") {
      try {
        std::size_t used = 0;
        o.port = std::stoi(*v, &used);
        if (used != v->size() || o.port < 0 || o.port > 65535) return usage("invalid port " + *v);
      } catch (...) {
        return usage("invalid port " + *v);
      }
    } else if (a == "--local") {
      o.local = *v;
    } else if (a == "--roaming") {
      o.roaming = *v;
    } else if (a == "--resources") {
      o.resources = *v;
    } else if (a == "--ask") {
      if (*v != "yes" && *v != "no") return usage("--ask takes yes or no");
      o.ask_yes = *v == "yes";
    } else {
      return usage("unknown option " + a);
    }
  }
  if (o.port < 0) return usage("--port is required");
  std::signal(SIGPIPE, SIG_IGN);

  auto permissions = plugins::parse_permission_set(assets::permission_set());
  if (!permissions) return std::cerr << "velmora-testhost: " << permissions.error() << "\n", 1;
  auto scope = plugins::make_fs_scope(permissions->fs_allow, permissions->fs_deny);
  if (!scope) return std::cerr << "velmora-testhost: " << scope.error() << "\n", 1;

  AppHandle app = AppHandle::fixed(o.local, o.roaming, o.resources);
  auto listening = testhost::listen_loopback(o.port);
  if (!listening) {
    std::cerr << "velmora-testhost: cannot listen on 127.0.0.1:" << o.port << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  auto [fd, port] = *listening;

  plugins::run_database_setup(app);

  TestPluginHost host(o.ask_yes);
  plugins::Bridge bridge(app, commands::command_dispatcher, std::move(*permissions), std::move(*scope), host);
  Server server(port, bridge, host);
  std::cout << "velmora-testhost: serving http://127.0.0.1:" << port << "/" << std::endl;

  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (auto request = testhost::read_request(client)) {
      auto response = server.respond(*request);
      if (request->method == "HEAD") response.body.clear();
      testhost::write_response(client, response);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}
