// velmora-testhost: serves the built page with the bridge over HTTP on 127.0.0.1, so a browser
// can run the real page against the real core.
//   velmora-testhost --port N [--local DIR] [--roaming DIR] [--resources DIR] [--ask yes|no]
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <httplib.h>

#include "assets.hpp"
#include "plugins/bridge.hpp"
#include "plugins/database_setup.hpp"
#include "plugins/page_files.hpp"
#include "support/console.hpp"

namespace {

using namespace velmora;
using nlohmann::json;

// The largest request body taken (the page's settings file and the spool records stay far below).
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// Connections served at once: a browser keeps several open per host, some of them idle.
constexpr std::size_t kServerThreads = 16;

struct Options {
  int port = -1;
  std::optional<std::filesystem::path> local, roaming, resources;
  bool ask_yes = true;
};

// A bridge answer travels as the Text the core wrote it into; other bodies as strings.
using Body = std::variant<std::string, velmora::json::Text>;

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  Body body;
};

std::string_view bytes_of(const Body& body) {
  if (const auto* text = std::get_if<velmora::json::Text>(&body)) return text->str();
  return std::get<std::string>(body);
}

int usage(const std::string& problem) {
  std::cerr << "velmora-testhost: " << problem << "\n"
            << "usage: velmora-testhost --port N [--local DIR] [--roaming DIR] [--resources DIR]"
               " [--ask yes|no]\n";
  return 2;
}

// The folders as absolute paths, so that the fs scope, which matches absolute paths only, sees
// the same folders whatever the working directory.
std::optional<std::filesystem::path> absolute_folder(const std::optional<std::filesystem::path>& p) {
  if (!p) return p;
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(*p, ec).lexically_normal();
  if (ec) return p;
  if (!a.has_filename() && a != a.root_path()) a = a.parent_path();
  return a;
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

// Pages and the bridge over HTTP. Requests arrive on several threads; the bridge and the core
// below it take one at a time, as the window's main loop runs commands one at a time.
class Server {
 public:
  Server(int port, plugins::Bridge& bridge, TestPluginHost& host)
      : port_(port), bridge_(bridge), host_(host), pages_(assets::page_files()) {}

  HttpResponse respond(const httplib::Request& r) {
    if (!from_loopback(r)) return {403, "text/plain; charset=utf-8", "forbidden"};
    std::string path = r.target.substr(0, r.target.find_first_of("?#"));
    if (path == "/__velmora/invoke") {
      if (r.method != "POST") return {405, "text/plain; charset=utf-8", "POST only"};
      std::lock_guard one_at_a_time(bridge_mutex_);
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
  // Only pages of this host may call in: the Host and (when sent) the Origin must be ours, each
  // sent once at most.
  bool from_loopback(const httplib::Request& r) const {
    const std::string p = std::to_string(port_);
    if (r.get_header_value_count("Host") != 1 || r.get_header_value_count("Origin") > 1) return false;
    const std::string host = r.get_header_value("Host");
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) return false;
    if (!r.has_header("Origin")) return true;
    const std::string origin = r.get_header_value("Origin");
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  // {"ok":VALUE,"events":[...]} or {"err":VALUE,"events":[...]}: the answer's text as the core
  // wrote it (its keys in the core's order), then the page's pending events. When there is no
  // memory left to write it, a fixed text that needs none (the events wait for the next answer).
  HttpResponse invoke(const std::string& body) {
    try {
      std::string page;
      velmora::json::Text envelope = plugins::reply_envelope(reply_to(body, page));
      velmora::GrowingText& out = envelope.out();
      out.pop_back();  // the envelope's closing brace
      out += ",\"events\":";
      velmora::json::write(host_.take_events(page), out);
      out += '}';
      return {200, "application/json", std::move(envelope)};
    } catch (const std::bad_alloc&) {
      return {200, "application/json",
              velmora::json::Text::fixed(R"({"err":"std::bad_alloc","events":[]})")};
    }
  }

  // The bridge's reply to one request; `page` is set to the page that sent it.
  plugins::BridgeReply reply_to(const std::string& body, std::string& page) {
    auto request = plugins::parse_bridge_request(body);
    if (!request) return std::unexpected(velmora::json::Text::string(request.error()));
    page = request->page;
    std::optional<plugins::BridgeReply> reply;
    bridge_.handle(*request, plugins::CallOrigin{}, [&](plugins::BridgeReply r) { reply = std::move(r); });
    if (!reply) return std::unexpected(velmora::json::Text::string("no answer"));
    return std::move(*reply);
  }

  int port_;
  plugins::Bridge& bridge_;
  TestPluginHost& host_;
  plugins::PageFiles pages_;
  std::mutex bridge_mutex_;
};

// A port in use is an error rather than shared with another host (the library would set
// SO_REUSEPORT).
void loopback_socket_options(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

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

  AppHandle app = AppHandle::fixed(absolute_folder(o.local), absolute_folder(o.roaming),
                                   absolute_folder(o.resources));
  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  http.set_socket_options(loopback_socket_options);
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(kMaxBody);
  http.set_default_headers({{"Cache-Control", "no-store"}});
  const int port = o.port == 0 ? http.bind_to_any_port("127.0.0.1")
                               : (http.bind_to_port("127.0.0.1", o.port) ? o.port : -1);
  if (port < 0) {
    std::cerr << "velmora-testhost: cannot listen on 127.0.0.1:" << o.port << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  plugins::run_database_setup(app);

  TestPluginHost host(o.ask_yes);
  plugins::Bridge bridge(app, commands::command_dispatcher, std::move(*permissions), std::move(*scope), host);
  Server server(port, bridge, host);
  // Every method and path goes through the one handler, which gives each its answer (HEAD is
  // served as GET without the body). Bodies go out as they are: the library would compress a
  // body for a browser that accepts it, which costs far more than loopback saves.
  const auto handler = [&server](const httplib::Request& request, httplib::Response& response) {
    HttpResponse answer = server.respond(request);
    response.status = answer.status;
    if (bytes_of(answer.body).empty()) return response.set_content("", answer.content_type.c_str());
    auto body = std::make_shared<const Body>(std::move(answer.body));
    const std::string_view bytes = bytes_of(*body);
    response.set_content_provider(
        bytes.size(), answer.content_type.c_str(),
        [body, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(bytes.data() + offset, length);
        });
  };
  // A body must come with its length, as a browser sends it, so that the limit above holds for
  // every request: the library would take a chunked body of any size.
  http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!request.has_header("Transfer-Encoding")) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 411;
    response.set_content("length required", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  http.Get(".*", handler).Post(".*", handler).Put(".*", handler).Patch(".*", handler).Delete(".*", handler)
      .Options(".*", handler);
  std::cout << "velmora-testhost: serving http://127.0.0.1:" << port << "/" << std::endl;
  return http.listen_after_bind() ? 0 : 1;
}
