// The shared library exports exactly the names of exported_names.h, with C
// linkage, and nothing else.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exported_names.h"
#include "ruvo/ruvo.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST(ExportsTest, DynamicSymbolTableHoldsExactlyTheListedFunctions) {
  const std::set<std::string> expected(std::begin(ruvo_test::kExportedNames),
                                       std::end(ruvo_test::kExportedNames));
  EXPECT_EQ(DefinedDynamicSymbols(RUVO_SHARED_LIBRARY), expected);
}

TEST(ExportsTest, FunctionsResolveWithCLinkage) {
  void* handle = ::dlopen(RUVO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  for (const char* name : ruvo_test::kExportedNames) {
    EXPECT_NE(::dlsym(handle, name), nullptr) << name;
  }
  ::dlclose(handle);
}

// The library says the version of the header it was built from, and the build
// gave its file the same version (libruvo.so.MAJOR.MINOR.PATCH, SONAME
// libruvo.so.MAJOR).
TEST(ExportsTest, LibraryVersionIsTheHeadersAndItsFileName) {
  void* handle = ::dlopen(RUVO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  using VersionFunction = const char* (*)();
  const auto version =
      reinterpret_cast<VersionFunction>(::dlsym(handle, "ruvo_version_string"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), RUVO_VERSION_STRING);
  ::dlclose(handle);
  const std::string file(RUVO_SHARED_LIBRARY);
  const std::string suffix = std::string(".so.") + RUVO_VERSION_STRING;
  ASSERT_GE(file.size(), suffix.size());
  EXPECT_EQ(file.substr(file.size() - suffix.size()), suffix);
  EXPECT_STREQ(RUVO_VERSION_STRING, (std::to_string(RUVO_VERSION_MAJOR) + "." +
                                     std::to_string(RUVO_VERSION_MINOR) + "." +
                                     std::to_string(RUVO_VERSION_PATCH)).c_str());
}

// Encoding and decoding need neither the C++ runtime nor the sound library:
// programs that only convert files load neither (ALSA is loaded when a
// recording starts).
TEST(ExportsTest, NeedsNoCxxRuntimeAndNoSoundLibrary) {
  const std::string command = std::string("readelf -d '") + RUVO_SHARED_LIBRARY + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    const std::string text(line);
    const size_t open = text.find("Shared library: [");
    if (open != std::string::npos) needed.push_back(text.substr(open + 17, text.find(']') - open - 17));
  }
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_FALSE(needed.empty()) << "readelf listed no dependency";
  for (const std::string& library : needed) {
    EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
    EXPECT_EQ(library.find("libasound"), std::string::npos) << library;
  }
}

}  // namespace
