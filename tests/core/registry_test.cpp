// Installation values read from the configuration files.
#include "core/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/memory.h"
#include "core/registry_builtins.h"
#include "support/builtin_fixture.h"
#include "support/env.h"
#include "support/temp_files.h"

namespace {

// Tests the lookup of installation values in configuration files: the path each root maps to, the
// line syntax, when a file is read again, and the builtin on top. The lookup tests point
// XDG_CONFIG_HOME at a temporary directory, write lorvika/4.9.0.conf there and read it through
// get(), lv_registry_value or the builtin. File contents are kept between lookups, so a test that
// changes a file at the same path must call lv_registry_reload before it can see the change.
class RegistryTest : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    std::filesystem::create_directories(files.path("lorvika"));
  }

  std::string get(int root, std::initializer_list<const char*> path, const char* name) {
    std::vector<const char*> p(path);
    // The key path is passed as an array ended by a null pointer; an empty path is the null
    // pointer alone.
    p.push_back(nullptr);
    char* v = lv_registry_get_by_root(root, p.data(), name);
    // A missing value becomes a text of its own, so that it differs from a value that is present
    // but empty.
    if (v == nullptr) return "absent";
    std::string s = v;
    // The caller owns the returned text, which is copied into s before it is freed.
    LV_free(v);
    return s;
  }

  TempFiles files;
};

TEST_F(RegistryTest, TheFileOfEachRoot) {
  char buffer[512];
  {
    ScopedEnv env({{"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/u"}});
    ASSERT_TRUE(lv_registry_file(LV_ROOT_CURRENT_USER, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/x/config/lorvika/4.9.0.conf");
  }
  {
    // An unset or relative XDG_CONFIG_HOME is passed over for ~/.config.
    ScopedEnv env({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}});
    ASSERT_TRUE(lv_registry_file(LV_ROOT_CURRENT_USER, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/home/u/.config/lorvika/4.9.0.conf");
  }
  {
    // With neither variable there is no directory to build a path from, so the call fails.
    ScopedEnv env({{"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}});
    EXPECT_FALSE(lv_registry_file(LV_ROOT_CURRENT_USER, buffer, sizeof buffer));
  }
  ASSERT_TRUE(lv_registry_file(LV_ROOT_LOCAL_MACHINE, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "/etc/lorvika/4.9.0.conf");
  for (int root : {0, 1, 2, 5, 6, 7, 8}) EXPECT_FALSE(lv_registry_file(root, buffer, sizeof buffer)) << root;
  // The path has 23 characters and needs 24 bytes with its terminator.
  EXPECT_FALSE(lv_registry_file(LV_ROOT_LOCAL_MACHINE, buffer, 8));  // does not fit
}

TEST_F(RegistryTest, ValuesByKeyPathAndName) {
  ScopedEnv env({{"XDG_CONFIG_HOME", files.path("").c_str()}});
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika"}, "LV_PATH"), "absent");  // no file
  // Blanks around keys and values and the carriage return are dropped, the first of two equal keys
  // wins, and a line is split at its first equals sign, so Other reads as a=b. The last line has
  // no newline and must still count.
  files.file("lorvika/4.9.0.conf",
             "# installation values\n"
             "\n"
             "Software/Lorvika/4.9.0/LV_PATH = /opt/lorvika \n"
             "  Software/Lorvika/4.9.0/Empty=\r\n"
             "Software/Lorvika/4.9.0/LV_PATH=second\n"
             "Software/Lorvika/Other=a=b\n"
             "#Software/Lorvika/Hidden=x\n"
             "NoEquals\n"
             "Top=last");
  lv_registry_reload();  // the file was looked for above, when it was absent
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika", "4.9.0"}, "LV_PATH"), "/opt/lorvika");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika", "4.9.0"}, "Empty"), "");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika"}, "Other"), "a=b");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {}, "Top"), "last");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika"}, "Hidden"), "absent");
  // Path and name are joined with slashes into one key, so it does not matter where the split
  // between them falls.
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software"}, "Lorvika/4.9.0/LV_PATH"), "/opt/lorvika");
  // Keys must match whole: 4.9 and, below, LV_PAT are mere prefixes of what the file holds.
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika", "4.9"}, "LV_PATH"), "absent");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"Software", "Lorvika", "4.9.0"}, "LV_PAT"), "absent");
  EXPECT_EQ(get(LV_ROOT_CLASSES, {"Software"}, "x"), "absent");
}

// A file is read when a value is first looked up in it and kept: written
// again, it is read again only after lv_registry_reload, or when its root
// names another path.
TEST_F(RegistryTest, AFileIsReadOnceUntilReloaded) {
  ScopedEnv env({{"XDG_CONFIG_HOME", files.path("").c_str()}});
  // Looks the value up by name alone; the key path it is found under is the one written in the
  // files below.
  auto value = [&] {
    char buffer[64];
    const char* v = lv_registry_value("LV_X", buffer, sizeof buffer);
    return std::string(v != nullptr ? v : "absent");
  };
  files.file("lorvika/4.9.0.conf", "SOFTWARE/VESK/Lorvika/4.9.0/LV_X=first\n");
  lv_registry_reload();
  EXPECT_EQ(value(), "first");
  files.file("lorvika/4.9.0.conf", "SOFTWARE/VESK/Lorvika/4.9.0/LV_X=second\n");
  EXPECT_EQ(value(), "first");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"SOFTWARE", "VESK", "Lorvika", "4.9.0"}, "LV_X"), "first");
  lv_registry_reload();
  EXPECT_EQ(value(), "second");
  EXPECT_EQ(get(LV_ROOT_CURRENT_USER, {"SOFTWARE", "VESK", "Lorvika", "4.9.0"}, "LV_X"), "second");
  // Another path is read at once.
  TempFiles other;
  std::filesystem::create_directories(other.path("lorvika"));
  other.file("lorvika/4.9.0.conf", "SOFTWARE/VESK/Lorvika/4.9.0/LV_X=third\n");
  // No reload follows: the changed path is itself enough to have the new file read.
  ScopedEnv moved({{"XDG_CONFIG_HOME", other.path("").c_str()}});
  EXPECT_EQ(value(), "third");
}

TEST_F(RegistryTest, TheBuiltinGivesAnAtom) {
  ScopedEnv env({{"XDG_CONFIG_HOME", files.path("").c_str()}});
  files.file("lorvika/4.9.0.conf", "Software/Lorvika/Dir=/usr/lib/lorvika\n");
  ASSERT_TRUE(run(prolog_w32_get_registry_value, {"3", "['Software', 'Lorvika']", "'Dir'", "V"}));
  EXPECT_EQ(text("V"), "/usr/lib/lorvika");
  // Each row spoils one argument of the call that succeeded above: a missing name, other roots, a
  // partial list, a list element or name that is not an atom, a result already bound to something
  // else, and a root that is not a number.
  const char* failing[][4] = {
      {"3", "['Software', 'Lorvika']", "'Missing'", "_"},
      {"4", "['Software', 'Lorvika']", "'Dir'", "_"},
      {"99", "['Software', 'Lorvika']", "'Dir'", "_"},
      {"3", "['Software' | _]", "'Dir'", "_"},
      {"3", "['Software', 7]", "'Dir'", "_"},
      {"3", "['Software', 'Lorvika']", "7", "_"},
      {"3", "['Software', 'Lorvika']", "'Dir'", "bound"},
      {"x", "['Software', 'Lorvika']", "'Dir'", "_"},
  };
  for (const auto& args : failing) {
    SCOPED_TRACE(std::string(args[0]) + " " + args[1] + " " + args[2] + " " + args[3]);
    EXPECT_FALSE(run(prolog_w32_get_registry_value, {args[0], args[1], args[2], args[3]}));
  }
}

}  // namespace
