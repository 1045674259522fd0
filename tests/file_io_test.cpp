// Files from outside (seed files, the legacy spool list, the page's settings file) are read only
// when they are regular files of a sane size: a FIFO must not block, a link to /dev/zero must not
// fill the memory. Each reader fails in its own usual form.
#include "support/file_io.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/maintenance.hpp"
#include "database/initial_filaments/seed_loader.hpp"
#include "database/startup.hpp"
#include "plugins/fs_commands.hpp"
#include "support/console.hpp"
#include "support/faults.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::write_file;

// Keeps a broken reader or writer from hanging the suite: whoever waits on the FIFO is given the
// other end, so that the wait ends and the test fails instead of blocking for ever.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(fs::path fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          while (!done_) {
            for (int mode : {O_WRONLY, O_RDONLY}) {
              const int fd = ::open(fifo_.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) ::close(fd);  // a writer only opens when a reader waits
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~FifoUnblocker() {
    done_ = true;
    thread_.join();
  }

 private:
  fs::path fifo_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Kind {
  const char* name;
  bool link_out;  // points outside the application's folders
  std::function<void(const fs::path&, std::size_t limit)> make;
  std::function<std::string(std::size_t limit)> reason;
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"a FIFO", false, [](const fs::path& p, std::size_t) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](std::size_t) { return std::string("not a regular file"); }},
      {"a link to /dev/zero", true,
       [](const fs::path& p, std::size_t) { fs::create_symlink("/dev/zero", p); },
       [](std::size_t) { return std::string("not a regular file"); }},
      // Sparse: one byte over the limit costs no disk.
      {"a file over the limit", false,
       [](const fs::path& p, std::size_t limit) {
         write_file(p, "");
         fs::resize_file(p, limit + 1);
       },
       [](std::size_t limit) {
         return "file is larger than " + std::to_string(limit >> 20) + " MiB";
       }},
  };
  return all;
}

struct Readers : ::testing::Test {
  testing::TempDir dir;
  fs::path local = dir / "local";
  fs::path resources = dir / "resources";
  AppHandle app = AppHandle::fixed(local, dir / "roaming", resources);
  plugins::FsScope scope = plugins::make_fs_scope({"$APPLOCALDATA/**"}, {}).value();

  void SetUp() override {
    write_file(resources / "filaments" / "a.json", "[]");
    console::Capture quiet;
    ASSERT_TRUE(database::init_database(app));
  }
};

TEST_F(Readers, RefuseWhatIsNotARegularFileOfASaneSize) {
  struct Reader {
    const char* name;
    fs::path entry;
    std::size_t limit;
    std::string prefix;  // the reader's usual form before the reason
    std::function<std::string()> error;  // empty when the read succeeded
    std::optional<std::string> link_out_error = std::nullopt;  // refused before reading
  };
  const fs::path seed = resources / "filaments" / "b.json";
  const fs::path legacy = local / "spools.json";
  const fs::path settings = local / "settings.json";
  const std::vector<Reader> readers = {
      {"seed loader", seed, files::kMaxReadBytes, "Kann JSON nicht lesen (" + seed.string() + "): ",
       [&] {
         auto r = database::load_seed_products(app, std::nullopt);
         return r ? std::string() : r.error();
       }},
      {"legacy import", legacy, std::size_t{512} << 20, "",
       [&] {
         auto r = commands::manual_migrate_json(app);
         return r ? std::string() : r.error();
       }},
      {"fs plug-in", settings, files::kMaxReadBytes,
       "failed to open file at path: " + settings.string() + ": ",
       [&] {
         auto r = plugins::fs_read_text_file(
             plugins::FsContext{app, scope},
             json{{"path", "settings.json"}, {"options", {{"baseDir", 15}}}});
         return r ? std::string() : r.error();
       },
       "forbidden path: /dev/zero"},
  };
  for (const auto& reader : readers) {
    for (const auto& kind : kinds()) {
      SCOPED_TRACE(std::string(reader.name) + " on " + kind.name);
      kind.make(reader.entry, reader.limit);
      std::string error;
      {
        FifoUnblocker unblock(reader.entry);
        console::Capture quiet;
        error = reader.error();
      }
      EXPECT_EQ(error, kind.link_out && reader.link_out_error ? *reader.link_out_error
                                                              : reader.prefix + kind.reason(reader.limit));
      EXPECT_TRUE(fs::exists(fs::symlink_status(reader.entry)));  // left as it was
      fs::remove(reader.entry);
    }
  }
}

TEST_F(Readers, ReadFollowsLinksToRegularFiles) {
  write_file(dir / "elsewhere.json", "[]");
  fs::create_symlink(dir / "elsewhere.json", local / "spools.json");
  console::Capture quiet;
  EXPECT_EQ(commands::manual_migrate_json(app).value_or(""), "Migration erfolgreich abgeschlossen.");
}

TEST_F(Readers, SettingsFileThatIsAFifoIsNotWrittenEither) {
  const fs::path settings = local / "settings.json";
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  const std::string text = "{}";
  auto written = [&] {
    FifoUnblocker unblock(settings);
    return plugins::fs_write_text_file(plugins::FsContext{app, scope},
                                       std::vector<std::uint8_t>(text.begin(), text.end()),
                                       {{"path", "settings.json"}, {"options", "{\"baseDir\":15}"}});
  }();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to open file at path: " + settings.string() + ": not a regular file");
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Readers, ReadTextFileAnswersEachByteAsItsNumber) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const std::string& content : {std::string(), every_byte}) {
    write_file(local / "settings.json", content);
    auto read = plugins::fs_read_text_file(plugins::FsContext{app, scope},
                                           json{{"path", "settings.json"}, {"options", {{"baseDir", 15}}}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->str(), json(std::vector<std::uint8_t>(content.begin(), content.end())).dump());
  }
}

// The page's settings file is replaced, never rewritten in place.
struct SettingsWrite : ::testing::Test {
  testing::TempDir dir;
  plugins::FsScope scope = plugins::make_fs_scope({"$APPLOCALDATA/**"}, {}).value();

  static commands::Answer save(const AppHandle& app, const plugins::FsScope& scope,
                               const std::string& text) {
    return plugins::fs_write_text_file(plugins::FsContext{app, scope},
                                       std::vector<std::uint8_t>(text.begin(), text.end()),
                                       {{"path", "settings.json"}, {"options", "{\"baseDir\":15}"}});
  }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SettingsWrite, AFullDiskLeavesTheOldSettingsWhole) {
  const fs::path local = dir / "local";
  auto small = testing::SmallFileSystem::mount(local, 256 << 10);
  if (!small) GTEST_SKIP() << "no small file system here, so no full disk: " << small.error();
  const AppHandle app = AppHandle::fixed(local, dir / "roaming", std::nullopt);
  const std::string old_text = "{\n  \"tables\": {}\n}";
  ASSERT_TRUE(save(app, scope, old_text));
  (*small)->fill(local / "filler");

  const std::string new_text(64 << 10, ' ');
  auto written = save(app, scope, new_text);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to write file at path: " + (local / "settings.json").string() +
                                 ": No space left on device");
  EXPECT_EQ(testing::read_file(local / "settings.json"), old_text);
  EXPECT_EQ(names_in(local), (std::vector<std::string>{"filler", "settings.json"}));

  fs::remove(local / "filler");  // room again: the next save goes through
  ASSERT_TRUE(save(app, scope, new_text));
  EXPECT_EQ(testing::read_file(local / "settings.json"), new_text);
}

TEST_F(SettingsWrite, ALinkStaysALinkAndTheFileKeepsItsMode) {
  const fs::path local = dir / "local";
  const fs::path real = local / "kept" / "real.json";
  write_file(real, "old");
  fs::create_symlink("kept/real.json", local / "settings.json");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const AppHandle app = AppHandle::fixed(local, dir / "roaming", std::nullopt);

  auto saved = save(app, scope, "{}");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(fs::is_symlink(local / "settings.json"));
  EXPECT_EQ(testing::read_file(real), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"real.json"});
  EXPECT_EQ(names_in(local), (std::vector<std::string>{"kept", "settings.json"}));
}

// What the settings file is stays what it was: a loop of links fails as opening it would, and
// another user's file keeps its owner and group. A file with a second name is replaced like any
// other, so that the file at the path is always whole: the other name keeps the old text.
TEST_F(SettingsWrite, TheFileStaysWhatItWas) {
  const fs::path local = dir / "local";
  const fs::path settings = local / "settings.json";
  using Written = std::expected<void, files::FileError>;
  const struct {
    const char* name;
    bool needs_root;
    std::function<void()> make;
    std::function<void(const Written&)> check;
  } cases[] = {
      {"a link to itself", false, [&] { fs::create_symlink("settings.json", settings); },
       [&](const Written& saved) {
         ASSERT_FALSE(saved);
         EXPECT_EQ(files::file_error_text(saved.error()),
                   "Too many levels of symbolic links (os error 40)");
         EXPECT_FALSE(saved.error().opened);
         EXPECT_TRUE(fs::is_symlink(settings));
         EXPECT_EQ(names_in(local), std::vector<std::string>{"settings.json"});
       }},
      {"a file with a second name", false,
       [&] {
         write_file(settings, "old");
         fs::create_hard_link(settings, local / "shared.json");
       },
       [&](const Written& saved) {
         ASSERT_TRUE(saved) << files::file_error_text(saved.error());
         EXPECT_EQ(testing::read_file(settings), "{}");
         EXPECT_EQ(testing::read_file(local / "shared.json"), "old");
         EXPECT_EQ(fs::hard_link_count(settings), 1u);
       }},
      {"another user's file", true,
       [&] {
         write_file(settings, "old");
         ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
       },
       [&](const Written& saved) {
         ASSERT_TRUE(saved) << files::file_error_text(saved.error());
         struct stat st {};
         ASSERT_EQ(::stat(settings.c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 65534u);
         EXPECT_EQ(st.st_gid, 65534u);
         EXPECT_EQ(testing::read_file(settings), "{}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(local);
    fs::create_directories(local);
    c.make();
    c.check(files::write_file_bytes(settings, "{}"));
  }
}

// A folder the program may not write to, holding a settings file it may: the file is written in
// place, as before. Run as the unprivileged user "nobody".
TEST_F(SettingsWrite, AFolderThatTakesNoNewFileIsWrittenInPlace) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const fs::path local = dir / "local";
  write_file(local / "settings.json", "old");
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(local, fs::perms(0755));
  fs::permissions(local / "settings.json", fs::perms(0666));
  const AppHandle app = AppHandle::fixed(local, dir / "roaming", std::nullopt);

  const int ended = testing::run_in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
      _exit(2);
    auto saved = save(app, scope, "{\"new\": true}");
    _exit(saved ? 0 : 3);
  });

  EXPECT_EQ(ended, 0);
  EXPECT_EQ(testing::read_file(local / "settings.json"), "{\"new\": true}");
  EXPECT_EQ(names_in(local), std::vector<std::string>{"settings.json"});
}

// A save that fails, for a full disk or a file-size limit, leaves the old text whole on both ways
// of writing: the replace (here of a file with a second name, which keeps the old text too) and
// the write in place where the folder takes no new file (as the unprivileged user "nobody").
TEST_F(SettingsWrite, AFailedWriteLeavesTheOldTextWhole) {
  const passwd* nobody = ::getpwnam("nobody");
  const fs::path local = dir / "local";
  const fs::path settings = local / "settings.json";
  const std::string old_text = "{\n  \"tables\": {}\n}";
  const std::string new_text(64 << 10, ' ');
  const AppHandle app = AppHandle::fixed(local, dir / "roaming", std::nullopt);
  fs::permissions(dir.path(), fs::perms(0755));
  for (const bool in_place : {false, true}) {
    for (const bool full_disk : {true, false}) {
      SCOPED_TRACE(std::string(in_place ? "in place" : "replaced") +
                   (full_disk ? ", full disk" : ", size limit"));
      if (in_place && (::geteuid() != 0 || !nobody)) continue;  // needs root and "nobody"
      auto small = testing::SmallFileSystem::mount(local, 256 << 10);
      if (!small) GTEST_SKIP() << "no small file system here: " << small.error();
      write_file(settings, old_text);
      if (in_place) {
        fs::permissions(local, fs::perms(0755));  // nobody may not add a file
        fs::permissions(settings, fs::perms(0666));
      } else {
        fs::create_hard_link(settings, local / "shared.json");
      }
      if (full_disk) (*small)->fill(local / "filler");
      const auto save_in_child = [&](bool limited, const std::string& text) {
        return testing::run_in_child([&] {
          const rlimit no_core{0, 0}, small_files{4096, 4096};
          setrlimit(RLIMIT_CORE, &no_core);
          if (limited) setrlimit(RLIMIT_FSIZE, &small_files);
          if (in_place && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                           ::setuid(nobody->pw_uid) != 0))
            _exit(2);
          _exit(save(app, scope, text) ? 0 : 3);
        });
      };

      const int ended = save_in_child(!full_disk, new_text);

      EXPECT_TRUE(ended == 3 || ended == 128 + SIGXFSZ) << ended;
      EXPECT_EQ(testing::read_file(settings), old_text);
      if (!in_place) EXPECT_EQ(testing::read_file(local / "shared.json"), old_text);
      // With room again the next save goes through, and nothing is left behind.
      fs::remove(local / "filler");
      EXPECT_EQ(save_in_child(false, new_text), 0);
      EXPECT_EQ(testing::read_file(settings), new_text);
      EXPECT_EQ(save_in_child(false, old_text), 0);
      EXPECT_EQ(testing::read_file(settings), old_text);
      const std::vector<std::string> names =
          in_place ? std::vector<std::string>{"settings.json"}
                   : std::vector<std::string>{"settings.json", "shared.json"};
      EXPECT_EQ(names_in(local), names);
      small->reset();
    }
  }
}

// A write killed part-way leaves its temporary file; the next write clears it, but not the
// temporary file another writer still holds.
TEST_F(SettingsWrite, AKilledWriteLeavesNothingForGood) {
  const fs::path local = dir / "local";
  const AppHandle app = AppHandle::fixed(local, dir / "roaming", std::nullopt);
  fs::create_directories(local);
  ASSERT_TRUE(save(app, scope, "{}"));
  EXPECT_EQ(testing::run_in_child([&] {
              const rlimit no_core{0, 0}, small{4096, 4096};
              setrlimit(RLIMIT_CORE, &no_core);
              setrlimit(RLIMIT_FSIZE, &small);
              (void)save(app, scope, std::string(64 << 10, ' '));
            }),
            128 + SIGXFSZ);
  ASSERT_EQ(names_in(local).size(), 2u);
  const fs::path held = local / "settings.json.tmp-00000000deadbeef";
  write_file(held, "partial");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  testing::BackgroundChild writer([&] {
    const int fd = ::open(held.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    pause();
  });
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  // Stale temporary files of this writer's exact names (and of earlier versions'), beside a
  // user's own files of like names.
  for (const char* stale : {"settings.json.tmp-0123456789abcdef", "settings.json.tmp-12-3"})
    write_file(local / stale, "partial");
  const std::vector<std::string> users_own = {
      "settings.json.tmp-stale", "settings.json.tmp-0123456789ABCDEF", "settings.json.tmp-1-",
      "settings.json.tmp-0123456789abcdef.txt"};
  for (const auto& name : users_own) write_file(local / name, "mine");

  ASSERT_TRUE(save(app, scope, "{\"next\": 1}"));

  std::vector<std::string> expected = users_own;
  expected.push_back("settings.json");
  expected.push_back("settings.json.tmp-00000000deadbeef");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(local), expected);
  EXPECT_EQ(testing::read_file(local / "settings.json"), "{\"next\": 1}");
  for (const auto& name : users_own) EXPECT_EQ(testing::read_file(local / name), "mine");
}

}  // namespace
}  // namespace velmora
