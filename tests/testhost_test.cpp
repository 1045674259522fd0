// The loopback test host from outside: started as a process, spoken to over HTTP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "support/address_limit.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kTestHost = fs::path(VELMORA_INVOKE_PATH).parent_path() / "velmora-testhost";

struct Response {
  int status = 0;
  std::string head;
  std::string body;
};

// Runs the host on a free port and reads what it prints.
class TestHost {
 public:
  // With `relative_folders` the folders are given relative to the host's working directory; with
  // `address_limit_kib` the host runs under that address-space limit (`ulimit -v`).
  explicit TestHost(std::vector<std::string> extra = {}, bool relative_folders = false,
                    long address_limit_kib = 0) {
    fs::create_directories(tmp_ / "local");
    const fs::path base = relative_folders ? fs::path() : tmp_.path();
    std::vector<std::string> args = {kTestHost.string(), "--port", "0", "--local", (base / "local").string(),
                                     "--roaming", (base / "roaming").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    if (address_limit_kib)
      args.insert(args.begin(),
                  {"/bin/sh", "-c", testing::under_address_limit(address_limit_kib) + "\"$0\" \"$@\""});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (relative_folders) posix_spawn_file_actions_addchdir_np(&actions, tmp_.path().c_str());
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    const std::regex serving("serving http://127\\.0\\.0\\.1:([0-9]+)/");
    std::smatch m;
    while (!std::regex_search(output_, m, serving) && read_some()) {
    }
    if (!m.empty()) port_ = std::stoi(m[1]);
  }
  ~TestHost() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
  }

  int port() const { return port_; }
  const fs::path& folder() const { return tmp_.path(); }

  // The page faults the host has had that needed no read (fresh pages among them).
  long minor_faults() const {
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 10; ++i) fields >> field;  // state to flags
    long faults = -1;
    fields >> faults;
    return faults;
  }

  // One request on a connection of its own; gives status 0 when no answer came within `wait`.
  Response http(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& extra_headers = "", std::chrono::seconds wait = std::chrono::seconds(30)) const {
    Response r;
    int fd = connect_to_host();
    if (fd < 0) return r;
    timeval timeout{static_cast<time_t>(wait.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nConnection: close\r\n" + extra_headers +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data = read_until_closed(fd);
    ::close(fd);
    return parse_response(data);
  }

  // A connection to the host on which the caller writes what it likes; -1 when refused.
  int connect_to_host() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static std::string read_until_closed(int fd) {
    std::string data;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) data.append(buf, static_cast<std::size_t>(n));
    return data;
  }

  // One request on a connection that stays open, and its answer (read by its length).
  static Response exchange(int fd, const std::string& request) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data;
    char buf[65536];
    std::size_t end = std::string::npos;
    while (true) {
      if (end == std::string::npos && (end = data.find("\r\n\r\n")) != std::string::npos) {
        std::smatch length;
        const std::string head = data.substr(0, end);
        if (!std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)"))) return {};
        end += 4 + std::stoul(length[1]);
      }
      if (end != std::string::npos && data.size() >= end) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      data.append(buf, static_cast<std::size_t>(n));
    }
    return parse_response(data);
  }

  static Response parse_response(const std::string& data) {
    Response r;
    auto split = data.find("\r\n\r\n");
    if (split == std::string::npos) return r;
    r.head = data.substr(0, split);
    r.body = data.substr(split + 4);
    r.status = std::stoi(r.head.substr(9, 3));
    return r;
  }

  json invoke(const json& request) const {
    auto r = http("POST", "/__velmora/invoke", request.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }

  // Everything the host printed so far (waits a moment for the expected text).
  std::string printed(const std::string& expect) {
    for (int i = 0; i < 50 && output_.find(expect) == std::string::npos; ++i) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(out_, &set);
      timeval t{0, 100000};
      if (::select(out_ + 1, &set, nullptr, nullptr, &t) > 0) read_some();
    }
    return output_;
  }

 private:
  bool read_some() {
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  testing::TempDir tmp_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string output_;
};

json a_spool() {
  return {{"manufacturer", "Acme"}, {"name_en", ""}, {"type", "PLA"}, {"color", "#fff"},
          {"color_name_en", "White"}, {"color_name_de", "Weiß"}, {"diameter", 1.75},
          {"weight_total", 1000}, {"weight_empty", 250}, {"weight_remaining", 800},
          {"location", "Regal"}, {"in_stock_spools", 1}, {"in_stock_refills", 0}};
}

class TestHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTestHost)) GTEST_SKIP() << kTestHost << " not built";
  }
};

TEST_F(TestHostTest, ServesThePageWithTheBridgeFirstAndNoPolicy) {
  TestHost host;
  ASSERT_NE(host.port(), 0);
  EXPECT_TRUE(fs::exists(host.folder() / "local/velmora.db"));  // the database set-up ran

  auto index = host.http("GET", "/");
  ASSERT_EQ(index.status, 200);
  EXPECT_NE(index.head.find("Content-Type: text/html"), std::string::npos);
  EXPECT_EQ(index.head.find("Content-Security-Policy"), std::string::npos);
  const auto bridge_tag = index.body.find("<script src=\"/__velmora/bridge.js\"></script>");
  ASSERT_NE(bridge_tag, std::string::npos);
  std::smatch script;
  ASSERT_TRUE(std::regex_search(index.body, script, std::regex("src=\"(/assets/[^\"]+\\.js)\"")));
  EXPECT_LT(bridge_tag, static_cast<std::size_t>(script.position(0)));
  EXPECT_EQ(host.http("GET", "/index.html").body, index.body);
  auto head = host.http("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_NE(head.head.find("Content-Length: " + std::to_string(index.body.size())), std::string::npos);

  // Sent as it is, also to a browser that accepts compressed bodies (compressing costs more than
  // loopback saves).
  auto module = host.http("GET", script[1].str() + "?v=1", "", "Accept-Encoding: gzip, deflate, br\r\n");
  EXPECT_EQ(module.status, 200);
  EXPECT_NE(module.head.find("Content-Type: text/javascript"), std::string::npos);
  EXPECT_EQ(module.head.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(module.body, host.http("GET", script[1].str()).body);

  auto bridge = host.http("GET", "/__velmora/bridge.js");
  EXPECT_EQ(bridge.status, 200);
  EXPECT_TRUE(bridge.body.starts_with("window.__VELMORA_HOST__ = {"));
  EXPECT_NE(bridge.body.find("\"transport\":\"http\""), std::string::npos);

  auto logo = host.http("GET", "/logo.svg");  // the logo the page files carry beside the favicon
  EXPECT_EQ(logo.status, 200);
  EXPECT_NE(logo.head.find("Content-Type: image/svg+xml"), std::string::npos);

  EXPECT_EQ(host.http("GET", "/missing.js").status, 404);
  EXPECT_EQ(host.http("GET", "/../../etc/passwd").status, 404);
  EXPECT_EQ(host.http("GET", "/__velmora/invoke").status, 405);
}

// A browser keeps connections open without sending on them; the host must still answer others.
TEST_F(TestHostTest, AnswersWhileOtherConnectionsIdle) {
  TestHost host;
  ASSERT_NE(host.port(), 0);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(host.connect_to_host());
  ASSERT_THAT(idle, ::testing::Each(::testing::Ge(0)));
  const std::string head = "GET /__velmora/bridge.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port());
  ::send(idle[0], head.data(), head.size(), MSG_NOSIGNAL);  // half a request, then nothing

  // Well below the seconds after which the host gives up on an idle connection: a host serving one
  // connection at a time answers only after that.
  const auto prompt = std::chrono::seconds(3);
  EXPECT_EQ(host.http("GET", "/", "", "", prompt).status, 200);
  const auto spools = host.http("POST", "/__velmora/invoke", R"({"cmd":"get_spools","args":{}})", "", prompt);
  EXPECT_EQ(json::parse(spools.body, nullptr, false)["ok"], json::array()) << spools.body;

  // The half request, once complete, is answered too.
  const std::string rest = "\r\nConnection: close\r\n\r\n";
  ::send(idle[0], rest.data(), rest.size(), MSG_NOSIGNAL);
  EXPECT_EQ(TestHost::parse_response(TestHost::read_until_closed(idle[0])).status, 200);
  for (int fd : idle) ::close(fd);
}

TEST_F(TestHostTest, TakesRelativeFoldersFromItsWorkingDirectory) {
  TestHost host({}, /*relative_folders=*/true);
  ASSERT_NE(host.port(), 0);
  EXPECT_TRUE(fs::exists(host.folder() / "local/velmora.db"));
  const json write = {{"cmd", "plugin:fs|write_text_file"}, {"body", "eyJhIjoxfQ=="},
                      {"headers", {{"path", "settings.json"}, {"options", "{\"baseDir\":15}"}}}};
  EXPECT_EQ(host.invoke(write)["ok"], nullptr);
  EXPECT_EQ(testing::read_file(host.folder() / "local/settings.json"), "{\"a\":1}");
  EXPECT_EQ(host.invoke({{"cmd", "plugin:fs|exists"}, {"args", {{"path", "settings.json"}, {"options", {{"baseDir", 15}}}}}})["ok"],
            true);
}

TEST_F(TestHostTest, CarriesCommandsThroughTheSameChecksAsTheShell) {
  TestHost host({"--ask", "no"});
  EXPECT_EQ(host.invoke({{"cmd", "get_spools"}, {"args", json::object()}})["ok"], json::array());
  EXPECT_EQ(host.invoke({{"cmd", "Get_spools"}, {"args", json::object()}})["err"], "Command Get_spools not found");
  EXPECT_EQ(host.invoke({{"cmd", "plugin:opener|open_url"}, {"args", {{"url", "x"}}}})["err"],
            "Command plugin:opener|open_url not allowed by ACL");

  // The page's settings file: raw body with the path and options headers.
  const json write = {{"cmd", "plugin:fs|write_text_file"}, {"body", "eyJhIjoxfQ=="},
                      {"headers", {{"path", "settings.json"}, {"options", "{\"baseDir\":15}"}}}};
  EXPECT_EQ(host.invoke(write)["ok"], nullptr);
  EXPECT_EQ(testing::read_file(host.folder() / "local/settings.json"), "{\"a\":1}");
  json escape = write;
  escape["headers"]["path"] = "..%2Fescape.json";
  EXPECT_TRUE(host.invoke(escape)["err"].get<std::string>().starts_with("forbidden path: "));
  EXPECT_FALSE(fs::exists(host.folder() / "escape.json"));

  // The question is printed and answered as --ask says.
  EXPECT_EQ(host.invoke({{"cmd", "plugin:dialog|ask"},
                         {"args", {{"message", "Wirklich?"}, {"title", "Spule löschen"}, {"kind", "warning"}}}})["ok"],
            false);
  EXPECT_NE(host.printed("[ask] Spule löschen: Wirklich?").find("[ask] Spule löschen: Wirklich?"), std::string::npos);
}

TEST_F(TestHostTest, DeliversEmittedEventsToTheListeningPage) {
  TestHost host;
  const auto listen = host.invoke({{"cmd", "plugin:event|listen"}, {"page", "A"},
                                   {"args", {{"event", "menu-event"}, {"target", {{"kind", "Any"}}}, {"handler", 3}}}});
  ASSERT_TRUE(listen["ok"].is_number());
  const auto emitted = host.invoke({{"cmd", "plugin:event|emit"}, {"page", "B"},
                                    {"args", {{"event", "menu-event"}, {"payload", "info"}}}});
  EXPECT_EQ(emitted["events"], json::array());  // page B listens to nothing
  const auto next = host.invoke({{"cmd", "get_spools"}, {"page", "A"}, {"args", json::object()}});
  ASSERT_EQ(next["events"].size(), 1u);
  EXPECT_EQ(next["events"][0]["handler"], 3);
  EXPECT_EQ(next["events"][0]["event"], (json{{"event", "menu-event"}, {"id", listen["ok"]}, {"payload", "info"}}));
  EXPECT_EQ(host.invoke({{"cmd", "get_spools"}, {"page", "A"}, {"args", json::object()}})["events"], json::array());
}

// The answer arrives as the core wrote it, as in the window: its keys in the record's order,
// the envelope's answer first, then the page's events.
TEST_F(TestHostTest, AnswersInTheCoresKeyOrder) {
  TestHost host;
  const json spool = a_spool();
  const std::string record =
      R"({"id":1,"manufacturer":"Acme","name_en":"PLA #1","name_de":null,"type":"PLA",)"
      R"("color":"#fff","color_name_en":"White","color_name_de":"Weiß","color_code":null,)"
      R"("colors":[],"diameter":1.75,"weight_total":1000.0,"weight_empty":250.0,)"
      R"("weight_remaining":800.0,"location":"Regal","in_stock_spools":1,"in_stock_refills":0,)"
      R"("price":null,"purchase_date":null})";
  const auto post = [&](const json& request) {
    return host.http("POST", "/__velmora/invoke", request.dump()).body;
  };
  EXPECT_EQ(post({{"cmd", "save_spool"}, {"args", {{"spool", spool}}}}), R"({"ok":)" + record + R"(,"events":[]})");
  EXPECT_EQ(post({{"cmd", "get_spools"}, {"args", json::object()}}), R"({"ok":[)" + record + R"(],"events":[]})");
  EXPECT_EQ(post({{"cmd", "delete_spool"}, {"args", {{"id", 9}}}}),
            R"({"err":"Spool ID nicht gefunden","events":[]})");
  EXPECT_EQ(post({{"nothing", 1}}), R"({"err":"bridge request without a command","events":[]})");
}

TEST_F(TestHostTest, RefusesOtherOriginsAndBadOptions) {
  TestHost host;
  const std::string body = R"({"cmd":"get_spools","args":{}})";
  EXPECT_EQ(host.http("POST", "/__velmora/invoke", body, "Origin: http://evil.example\r\n").status, 403);
  EXPECT_EQ(host.http("POST", "/__velmora/invoke", body,
                      "Origin: http://127.0.0.1:" + std::to_string(host.port()) + "\r\n").status, 200);
  EXPECT_EQ(host.http("POST", "/__velmora/invoke", body, "Host: evil.example\r\n").status, 403);  // a second Host

  // A body without its length could pass any limit: refused.
  const int chunked = host.connect_to_host();
  const std::string request = "POST /__velmora/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) +
                              "\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              "1e\r\n" + body + "\r\n0\r\n\r\n";
  ::send(chunked, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(TestHost::parse_response(TestHost::read_until_closed(chunked)).status, 411);
  ::close(chunked);

  // A port in use is not shared with a second host.
  const std::string second = kTestHost.string() + " --port " + std::to_string(host.port()) + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(second.c_str())), 1);

  for (std::vector<std::string> bad : {std::vector<std::string>{}, {"--port"}, {"--port", "x"},
                                       {"--port", "0", "--ask", "maybe"}, {"--port", "0", "--unknown", "1"}}) {
    std::string command = kTestHost.string();
    for (const auto& a : bad) command += " " + a;
    EXPECT_EQ(WEXITSTATUS(std::system((command + " >/dev/null 2>&1").c_str())), 2) << command;
  }
}

// Under an address-space limit, as sandboxes and batch hosts set one, the host serves, and each
// request gets its one answer, the same as without the limit.
TEST_F(TestHostTest, AnswersUnderAnAddressLimit) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers cannot run under an address limit";
  const json spool = a_spool();
  for (const long kib : testing::kAddressLimitsKib) {
    TestHost host({}, false, kib);
    ASSERT_NE(host.port(), 0) << kib << " KiB: the host did not start";
    const auto post = [&](const json& request) {
      return host.http("POST", "/__velmora/invoke", request.dump()).body;
    };
    const std::string greeted = post({{"cmd", "greet"}, {"args", {{"name", "Ada"}}}});
    EXPECT_TRUE(greeted.starts_with(R"({"ok":"Hey, Ada! )") && greeted.ends_with(R"(","events":[]})"))
        << kib << " KiB: " << greeted;
    EXPECT_TRUE(post({{"cmd", "save_spool"}, {"args", {{"spool", spool}}}}).starts_with(R"({"ok":{"id":1,)"))
        << kib << " KiB";
    const std::string listed = post({{"cmd", "get_spools"}, {"args", json::object()}});
    EXPECT_TRUE(listed.starts_with(R"({"ok":[{"id":1,"manufacturer":"Acme",)") && listed.ends_with("}],\"events\":[]}"))
        << kib << " KiB: " << listed;
  }
}

// Answer after answer is written into the pages the one before was written into: a long listing
// asked again faults in no fresh pages for its text.
TEST_F(TestHostTest, AnswersReuseThePagesOfTheOneBefore) {
  TestHost host;
  ASSERT_TRUE(host.invoke({{"cmd", "save_spool"}, {"args", {{"spool", a_spool()}}}}).contains("ok"));
  sqlite3* db = nullptr;  // 5,000 more of it: an answer of some 400 pages
  ASSERT_EQ(sqlite3_open((host.folder() / "local/velmora.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                         "INSERT INTO spools (manufacturer, name_en, material, color, diameter, "
                         "weight_total, weight_empty, weight_remaining, location) "
                         "SELECT manufacturer, name_en, material, color, diameter, weight_total, "
                         "weight_empty, weight_remaining, location FROM spools, n WHERE id = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // One connection, so that one thread of the host, with its heap, serves every request.
  const int fd = host.connect_to_host();
  ASSERT_GE(fd, 0);
  const std::string body = R"({"cmd":"get_spools","args":{}})";
  const std::string request = "POST /__velmora/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const auto listing_size = [&] { return TestHost::exchange(fd, request).body.size(); };
  constexpr std::size_t kLong = std::size_t{1} << 20;
  for (int i = 0; i < 3; ++i) ASSERT_GT(listing_size(), kLong);
  const long before = host.minor_faults();
  ASSERT_GT(listing_size(), kLong);
  ASSERT_GT(listing_size(), kLong);
  const long faults = host.minor_faults() - before;
  ::close(fd);
  EXPECT_LT(faults, 256) << "page faults in two listings of more than 256 pages each";
}

}  // namespace
}  // namespace velmora
