/*
 * Tests how the webview profile folder is chosen. profile_folder_for turns a LOCALAPPDATA value
 * into its Velmora/WebView2 path. choose_profile_folder sets kProfileVariable from that path and
 * tries to create the folder, and webview_profile_folder reports the result. ScopedEnv saves and
 * restores one environment variable, so no test leaks settings into the next.
 */
#include "plugins/profile_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.hpp"

namespace velmora::plugins {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it after.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv/unsetenv run, because a pointer from
  // getenv may not survive later changes to the environment. A null `value` unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was absent before is unset again rather than set to an empty string.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; here it is always a literal or
  // kProfileVariable.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProfileFolder, ComesFromLocalAppDataWhenSetAndValid) {
  EXPECT_EQ(profile_folder_for("/home/u/AppData/Local"), fs::path("/home/u/AppData/Local/Velmora/WebView2"));
  EXPECT_EQ(profile_folder_for(nullptr), std::nullopt);
  // A value that is not valid UTF-8 gives no folder at all.
  EXPECT_EQ(profile_folder_for("/home/\xff\xfe"), std::nullopt);
}

TEST(ProfileFolder, SetAndCreatedWithItsParentsReplacingAnInheritedValue) {
  testing::TempDir tmp;
  ScopedEnv local("LOCALAPPDATA", tmp.path().c_str());
  ScopedEnv inherited(kProfileVariable, "/somewhere/else");
  ASSERT_TRUE(choose_profile_folder());
  const fs::path expected = tmp / "Velmora/WebView2";
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(std::getenv(kProfileVariable), expected.string());
  // The handle carries no local folder, yet the result is the folder chosen above.
  EXPECT_EQ(webview_profile_folder(AppHandle::fixed(std::nullopt, std::nullopt, std::nullopt)).value(), expected);
}

TEST(ProfileFolder, UnsetLocalAppDataLeavesTheInheritedValue) {
  ScopedEnv local("LOCALAPPDATA", nullptr);
  {
    ScopedEnv inherited(kProfileVariable, "/inherited");
    // With LOCALAPPDATA unset, an inherited value is kept as it is, and an absent one stays
    // absent.
    ASSERT_TRUE(choose_profile_folder());
    EXPECT_STREQ(std::getenv(kProfileVariable), "/inherited");
  }
  ScopedEnv none(kProfileVariable, nullptr);
  ASSERT_TRUE(choose_profile_folder());
  EXPECT_EQ(std::getenv(kProfileVariable), nullptr);
  // Then the webview keeps its profile in the local data folder.
  EXPECT_EQ(webview_profile_folder(AppHandle::fixed("/data/Velmora", std::nullopt, std::nullopt)).value(),
            fs::path("/data/Velmora/WebView2"));
}

TEST(ProfileFolder, AFileInTheWayIsLeftAndTheVariableStillSet) {
  testing::TempDir tmp;
  testing::write_file(tmp / "Velmora/WebView2", "not a folder");
  ScopedEnv local("LOCALAPPDATA", tmp.path().c_str());
  ScopedEnv inherited(kProfileVariable, nullptr);
  // A regular file in the way is neither replaced nor emptied, and the call still succeeds and
  // sets the variable.
  ASSERT_TRUE(choose_profile_folder());
  EXPECT_TRUE(fs::is_regular_file(tmp / "Velmora/WebView2"));
  EXPECT_EQ(testing::read_file(tmp / "Velmora/WebView2"), "not a folder");
  EXPECT_EQ(std::getenv(kProfileVariable), (tmp / "Velmora/WebView2").string());
}

TEST(ProfileFolder, AFolderThatCannotBeCreatedIsIgnored) {
  testing::TempDir tmp;
  testing::write_file(tmp / "blocker", "a file where a folder should be");
  // `blocker` is a file, so nothing can be created beneath it; the call still succeeds and points
  // the variable at the path that could not be made.
  ScopedEnv local("LOCALAPPDATA", (tmp / "blocker").c_str());
  ScopedEnv inherited(kProfileVariable, nullptr);
  ASSERT_TRUE(choose_profile_folder());
  EXPECT_EQ(std::getenv(kProfileVariable), (tmp / "blocker/Velmora/WebView2").string());
}

}  // namespace
}  // namespace velmora::plugins
