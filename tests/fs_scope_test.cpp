/*
 * Checks how resolve_scoped_path places a requested path against an application's folders and a
 * scope of allow and deny patterns. It then drives the fs_* commands through an FsContext built
 * from the same handle and scope. Each test builds a fresh Folders fixture, so links and files
 * made in one test never reach another. Each case expects either a resolved path or an error whose
 * text the test inspects. The command tests check both the answers and the files on disk, so a
 * refused call must leave no trace.
 */
#include "plugins/fs_scope.hpp"

#include <gtest/gtest.h>

#include "plugins/fs_commands.hpp"
#include "support/temp_dir.hpp"

namespace velmora::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Base directory number the tests use for the local data folder; the cases below show that 13
// selects the config folder and 3 is refused.
constexpr int kLocal = 15;

// A home with the two application folders and a neighbour outside both.
struct Folders {
  // Must stay the first member: the paths below are initialised from it in declaration order.
  testing::TempDir tmp;
  fs::path local = tmp / "share/Velmora";
  fs::path config = tmp / "config/Velmora";
  fs::path outside = tmp / "outside";
  AppHandle app = AppHandle::fixed(local, config, std::nullopt);
  // Each folder is allowed both itself and everything beneath it, with an empty deny list.
  FsScope scope = make_fs_scope({"$APPCONFIG", "$APPCONFIG/**", "$APPLOCALDATA", "$APPLOCALDATA/**"}, {})
                      .value();
  // The folders are created here because the members above only compute paths.
  Folders() {
    fs::create_directories(local);
    fs::create_directories(config);
    fs::create_directories(outside);
  }
};

TEST(FsScope, AllowsOnlyTheTwoFoldersAndBelow) {
  Folders f;
  fs::create_directories(f.local / "sub");
  // A sibling whose name starts with the local folder's name, so a match on the text prefix alone
  // would admit "../Velmora2/x".
  fs::create_directories(f.tmp / "share/Velmora2");
  fs::create_symlink(f.outside, f.local / "away");
  // A link into the other allowed folder is followed, so "to-config/x" resolves under the config
  // folder.
  fs::create_symlink(f.config, f.local / "to-config");
  testing::write_file(f.outside / "secret.txt", "x");
  fs::create_symlink(f.outside / "secret.txt", f.local / "secret-link");
  // Links whose targets do not exist yet: a file created through them lands at the target.
  fs::create_symlink(f.outside / "planted.txt", f.local / "dangling-out");
  fs::create_symlink(f.outside / "no-folder", f.local / "dangling-dir");
  // A relative link target is taken from the link's own folder, so this resolves to
  // local/sub/later.json, inside the scope.
  fs::create_symlink("sub/later.json", f.local / "dangling-in");
  // A link that names itself.
  fs::create_symlink("loop", f.local / "loop");
  struct Case {
    std::string path;
    std::optional<int> base;
    std::optional<fs::path> resolved;  // nothing = refused
  } cases[] = {
      {"settings.json", kLocal, f.local / "settings.json"},
      {"", kLocal, f.local},
      {".", kLocal, f.local},
      {"sub/../settings.json", kLocal, f.local / "settings.json"},
      {"new/deeper/file.txt", kLocal, f.local / "new/deeper/file.txt"},
      {"x.json", 13, f.config / "x.json"},
      {(f.local / "a.txt").string(), std::nullopt, f.local / "a.txt"},
      {"to-config/x", kLocal, f.config / "x"},
      {"..", kLocal, std::nullopt},
      {"../x", kLocal, std::nullopt},
      {"../Velmora2/x", kLocal, std::nullopt},
      {"sub/../../x", kLocal, std::nullopt},
      {"missing/../../../x", kLocal, std::nullopt},
      {"/etc/passwd", kLocal, std::nullopt},
      {"/etc/passwd", std::nullopt, std::nullopt},
      {(f.tmp / "share").string(), std::nullopt, std::nullopt},
      {"away/file", kLocal, std::nullopt},
      {"away", kLocal, std::nullopt},
      {"secret-link", kLocal, std::nullopt},
      {"away/../settings.json", kLocal, f.local / "settings.json"},
      {"dangling-out", kLocal, std::nullopt},
      {"dangling-dir/x", kLocal, std::nullopt},
      {"dangling-in", kLocal, f.local / "sub/later.json"},
  };
  // The case "away/../settings.json" expects local/settings.json, so ".." is applied to the text
  // before the link away is followed; otherwise it would climb out from the outside folder.
  for (const auto& c : cases) {
    auto r = resolve_scoped_path(f.app, f.scope, c.path, c.base);
    if (c.resolved) {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      // The expected path also goes through weakly_canonical, so a temporary folder that itself
      // lies behind a link still compares equal.
      EXPECT_EQ(*r, fs::weakly_canonical(*c.resolved)) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path << " -> " << r->string();
      // Every refusal is expected to carry this same prefix.
      EXPECT_TRUE(r.error().starts_with("forbidden path: ")) << r.error();
    }
  }  // A link that leads back to itself is refused, not followed for ever.
  EXPECT_FALSE(resolve_scoped_path(f.app, f.scope, "loop", kLocal));
}

TEST(FsScope, RefusesWhatItCannotPlace) {
  Folders f;
  // The exact text names the refused number.
  EXPECT_EQ(resolve_scoped_path(f.app, f.scope, "x", 3).error(), "unsupported base directory 3");
  // A relative path needs a base directory to be placed.
  EXPECT_FALSE(resolve_scoped_path(f.app, f.scope, "relative/x", std::nullopt));
  // The explicit length keeps the embedded NUL byte in the string, and such a path is refused.
  EXPECT_FALSE(resolve_scoped_path(f.app, f.scope, std::string("a\0b", 3), kLocal));
  // A folder that cannot be resolved grants nothing.
  auto only_local = AppHandle::fixed(f.local, std::nullopt, std::nullopt);
  // Without a config folder the $APPCONFIG patterns grant nothing, so an absolute path there is
  // refused while the local folder still works.
  EXPECT_FALSE(resolve_scoped_path(only_local, f.scope, (f.config / "x").string(), std::nullopt));
  EXPECT_TRUE(resolve_scoped_path(only_local, f.scope, "x", kLocal));
  // A $HOME pattern and a single-star pattern are both refused.
  EXPECT_FALSE(parse_scope_pattern("$HOME/**"));
  EXPECT_FALSE(parse_scope_pattern("$APPLOCALDATA/*"));
}

TEST(FsScope, ADenialWins) {
  Folders f;
  // The same pattern is both allowed and denied, and the denial decides.
  auto scope = make_fs_scope({"$APPLOCALDATA/**"}, {"$APPLOCALDATA/**"});
  ASSERT_TRUE(scope);
  EXPECT_FALSE(resolve_scoped_path(f.app, *scope, "x", kLocal));
}

TEST(FsCommands, SettingsFileRoundTrip) {
  Folders f;
  // Removing the local folder lets exists start at false, and shows mkdir with an empty path and
  // recursive recreating the base folder itself.
  fs::remove_all(f.local);
  const FsContext ctx{f.app, f.scope};
  const json where = {{"path", "settings.json"}, {"options", {{"baseDir", kLocal}}}};
  EXPECT_EQ(fs_exists(ctx, where).value(), json(false));
  ASSERT_TRUE(fs_mkdir(ctx, json{{"path", ""}, {"options", {{"baseDir", kLocal}, {"recursive", true}}}}));
  EXPECT_TRUE(fs::is_directory(f.local));
  const std::string text = "{\n  \"tables\": {}\n}";
  const commands::Arguments body = std::vector<std::uint8_t>(text.begin(), text.end());
  // The write takes its text as raw bytes and its path in the header map, where options arrive as
  // JSON text rather than an object.
  ASSERT_TRUE(fs_write_text_file(ctx, body, {{"path", "settings.json"}, {"options", "{\"baseDir\":15}"}}));
  EXPECT_EQ(fs_exists(ctx, where).value(), json(true));
  // The read answer is the file's bytes as a JSON array, not a string.
  EXPECT_EQ(fs_read_text_file(ctx, where).value(), json(std::vector<std::uint8_t>(text.begin(), text.end())));
  EXPECT_EQ(testing::read_file(f.local / "settings.json"), text);
}

TEST(FsCommands, RefusedCallsTouchNothing) {
  Folders f;
  const FsContext ctx{f.app, f.scope};
  const commands::Arguments body = std::vector<std::uint8_t>{'x'};
  fs::create_symlink(f.outside, f.local / "away");
  testing::write_file(f.outside / "keep.txt", "old");
  fs::create_symlink(f.outside / "planted.txt", f.local / "dangling");
  // Header paths are percent-decoded before the scope check, so each of these decodes to an escape
  // or an absolute path, while "dangling" would create outside/planted.txt through its link.
  for (const char* encoded : {"..%2Fescape.txt", "%2E%2E/escape.txt", "away%2Fkeep.txt", "%2Fetc%2Fescape",
                              "dangling"}) {
    auto r = fs_write_text_file(ctx, body, {{"path", encoded}, {"options", "{\"baseDir\":15}"}});
    EXPECT_FALSE(r) << encoded;
  }
  // "..%2Fescape.txt" decoded against the local folder would have landed here.
  EXPECT_FALSE(fs::exists(f.tmp / "share/escape.txt"));
  EXPECT_FALSE(fs::exists(f.outside / "planted.txt"));
  EXPECT_EQ(testing::read_file(f.outside / "keep.txt"), "old");
  EXPECT_FALSE(fs_mkdir(ctx, json{{"path", "../made"}, {"options", {{"baseDir", kLocal}, {"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(f.tmp / "share/made"));
  EXPECT_FALSE(fs_read_text_file(ctx, json{{"path", "away/keep.txt"}, {"options", {{"baseDir", kLocal}}}}));
  // An absolute path with no base is checked against the scope too.
  EXPECT_FALSE(fs_exists(ctx, json{{"path", "/etc/passwd"}}));
}

TEST(FsCommands, ReportsBadCallsAndFailures) {
  Folders f;
  const FsContext ctx{f.app, f.scope};
  // The error names the argument and the command, then the parser's detail.
  EXPECT_EQ(fs_exists(ctx, json::object()).error(),
            "invalid args `path` for command `exists`: command exists missing required key path");
  EXPECT_FALSE(fs_exists(ctx, json{{"path", 5}}));
  // baseDir must be a number; the text "15" is refused.
  EXPECT_FALSE(fs_exists(ctx, json{{"path", "x"}, {"options", {{"baseDir", "15"}}}}));
  EXPECT_FALSE(fs_read_text_file(ctx, json{{"path", "missing.json"}, {"options", {{"baseDir", kLocal}}}}));
  // Without recursive, mkdir fails on a folder that already exists.
  EXPECT_FALSE(fs_mkdir(ctx, json{{"path", ""}, {"options", {{"baseDir", kLocal}}}}));  // exists already
  EXPECT_FALSE(fs_write_text_file(ctx, json::object(), {{"path", "x"}}));  // not a raw body
  EXPECT_FALSE(fs_write_text_file(ctx, std::vector<std::uint8_t>{}, {}));   // no path header
  // "%zz" is not a valid percent escape, so the path header cannot be decoded.
  EXPECT_FALSE(fs_write_text_file(ctx, std::vector<std::uint8_t>{}, {{"path", "%zz"}}));
}

}  // namespace
}  // namespace velmora::plugins
