// End-to-end checks through the velmora-invoke binary, as outside checks drive the core.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/address_limit.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using velmora::testing::read_file;
using velmora::testing::TempDir;

namespace {

// Exit status of one run, or -1 when the process did not exit normally, plus its captured stdout
// and stderr.
struct Outcome {
  int status = -1;
  std::string out, err;
  // Drops trailing newlines, then returns the text after the last remaining newline. For example,
  // "a\n{\"ok\":1}\n\n" gives {"ok":1}, so earlier lines printed before the answer are skipped.
  std::string last_line() const {
    std::string text = out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  }
};

// Wraps the argument in single quotes for the shell, and each quote inside becomes '\'' so that
// it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Invoke : ::testing::Test {
  TempDir dir;

  // With `limit_kib`, under that address-space limit (`ulimit -v`).
  Outcome run(const std::vector<std::string>& args, long limit_kib = 0) {
    // The limit prefix comes first, so it applies to the binary started after it.
    std::string command = limit_kib ? velmora::testing::under_address_limit(limit_kib) : "";
    command += VELMORA_INVOKE_PATH;
    for (const auto& a : args) command += " " + shell_quote(a);
    // stdout and stderr go to two files in the temp folder, which each run overwrites and then
    // reads back.
    command += " >" + shell_quote((dir / "out").string()) + " 2>" + shell_quote((dir / "err").string());
    Outcome r;
    const int raw = std::system(command.c_str());
    // A run killed by a signal gives -1, so tests expecting 0 or 2 fail on it.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir / "out");
    r.err = read_file(dir / "err");
    return r;
  }
  // All three folders lie under the test's temp folder and are not created beforehand; a --startup
  // run with them still exits 0.
  std::vector<std::string> folders() {
    return {"--local", (dir / "local").string(), "--roaming", (dir / "roaming").string(),
            "--resources", (dir / "resources").string()};
  }
  Outcome command(const std::string& name, const std::string& args = "{}", long limit_kib = 0) {
    auto a = folders();
    a.push_back(name);
    a.push_back(args);
    return run(a, limit_kib);
  }
};

// name_en is left empty; the save answer shows it filled as "PLA #1", and diameter 2 written back
// as 2.0.
const std::string kSpool = R"({"spool":{"manufacturer":"Acme","name_en":"","type":"PLA",
    "color":"#fff","color_name_en":"White","color_name_de":"Weiß","diameter":2,
    "weight_total":1000,"weight_empty":250,"weight_remaining":800,"location":"Regal",
    "in_stock_spools":1,"in_stock_refills":0}})";

TEST_F(Invoke, UsageErrors) {
  // An unknown flag, a flag without its value, an extra word after the arguments, and arguments
  // that are not JSON each exit with status 2.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--local"}, {"greet", "{\"name\":", "x"}, {"greet", "not json"}}) {
    EXPECT_EQ(run(args).status, 2) << args[0];
  }
}

TEST_F(Invoke, SpoolRoundTripAfterStartUp) {
  auto start = folders();
  start.push_back("--startup");
  auto started = run(start);
  EXPECT_EQ(started.status, 0);
  // Start-up alone prints no command answer.
  EXPECT_EQ(started.out.find("{\"ok\""), std::string::npos);  // no command, no answer

  auto saved = command("save_spool", kSpool);
  EXPECT_EQ(saved.status, 0);
  auto answer = nlohmann::json::parse(saved.last_line());
  EXPECT_EQ(answer["ok"]["name_en"], "PLA #1");
  EXPECT_NE(saved.last_line().find("\"diameter\":2.0,"), std::string::npos);

  auto listed = command("get_spools");
  EXPECT_TRUE(listed.last_line().starts_with(R"({"ok":[{"id":1,"manufacturer":"Acme",)"))
      << listed.last_line();
  EXPECT_EQ(command("delete_spool", R"({"id":1})").last_line(), R"({"ok":null})");
  // Deleting the same id again answers with an error line, while the exit status stays unchecked
  // here.
  EXPECT_EQ(command("delete_spool", R"({"id":1})").last_line(), R"({"err":"Spool ID nicht gefunden"})");
}

TEST_F(Invoke, ErrorsAreAnswersToo) {
  // Command names match by case: Get_spools is unknown, yet the process exits 0 with an err
  // answer.
  auto unknown = command("Get_spools");
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.last_line(), R"({"err":"Command Get_spools not found"})");
  // An id given as a string is refused, and the error names the argument, the command and the type
  // mismatch.
  EXPECT_EQ(command("delete_spool", R"({"id":"5"})").last_line(),
            R"({"err":"invalid args `id` for command `delete_spool`: invalid type: string \"5\", expected u64"})");
  // A folder that is not given cannot be resolved.
  auto no_roaming = run({"--local", (dir / "local").string(), "get_spools"});
  EXPECT_TRUE(no_roaming.last_line().starts_with(
      R"({"err":"Konnte RoamingAppData Verzeichnis nicht finden: )")) << no_roaming.last_line();
}

TEST_F(Invoke, FailedStartUpIsPrintedAndTheCommandStillRuns) {
  // With no folders given, start-up fails; the failure goes to stderr, and greet still answers on
  // stdout with status 0.
  auto r = run({"--startup", "greet", R"({"name":"Ada"})"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Fehler beim Initialisieren der Datenbank: Konnte LocalAppData Verzeichnis "
                       "nicht finden: "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.last_line().starts_with(R"({"ok":"Hey, Ada! )")) << r.last_line();
}

// Under an address-space limit, as sandboxes and batch hosts set one, each command still gives
// its one answer line, the same as without the limit.
TEST_F(Invoke, AnswersOnceUnderAnAddressLimit) {
  if (velmora::testing::kSanitized) GTEST_SKIP() << "the sanitizers cannot run under an address limit";
  auto start = folders();
  start.push_back("--startup");
  ASSERT_EQ(run(start).status, 0);
  ASSERT_EQ(command("save_spool", kSpool).status, 0);
  // The listing made without a limit is the baseline that each limited run must match byte for
  // byte.
  const std::string listed = command("get_spools").out;
  ASSERT_TRUE(listed.starts_with(R"({"ok":[{"id":1,"manufacturer":"Acme",)")) << listed;
  for (const long kib : velmora::testing::kAddressLimitsKib) {
    const auto greeted = command("greet", R"({"name":"Ada"})", kib);
    EXPECT_EQ(greeted.status, 0) << kib << " KiB: " << greeted.err;
    EXPECT_TRUE(greeted.out.starts_with(R"({"ok":"Hey, Ada! )")) << kib << " KiB: " << greeted.out;
    // Exactly one newline means one answer line and nothing else on stdout.
    EXPECT_EQ(std::count(greeted.out.begin(), greeted.out.end(), '\n'), 1) << greeted.out;
    const auto spools = command("get_spools", "{}", kib);
    EXPECT_EQ(spools.status, 0) << kib << " KiB: " << spools.err;
    EXPECT_EQ(spools.out, listed) << kib << " KiB";
    // An absent id still answers with the same newline-terminated error line under each limit.
    EXPECT_EQ(command("delete_spool", R"({"id":7})", kib).out, "{\"err\":\"Spool ID nicht gefunden\"}\n");
  }
}

}  // namespace
