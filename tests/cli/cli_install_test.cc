// `cmake --install` into a temporary prefix: the files a user gets, a small C
// program built against them through pkg-config and through find_package, and
// the end-to-end tests of the command run again on the installed copy.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

// Calls the library the way an application does; a missing stream fails.
constexpr char kProgram[] =
    "#include <ruvo/ruvo.h>\n"
    "#include <stdio.h>\n"
    "\n"
    "int main(void) {\n"
    "  int result = RuvoDecode(L\"missing.ruvo\", L\"out.wav\");\n"
    "  printf(\"decode of a missing stream: %d\\n\", result);\n"
    "  return result == RUVO_FAILED ? 0 : 1;\n"
    "}\n";

constexpr char kCMakeProject[] =
    "cmake_minimum_required(VERSION 3.16)\n"
    "project(uses_ruvo C)\n"
    "find_package(Ruvo 1.0 REQUIRED)\n"
    "add_executable(uses_ruvo main.c)\n"
    "target_link_libraries(uses_ruvo PRIVATE ruvo::ruvo)\n";

std::string Shell(const std::string& command, const std::string& folder,
                  const std::vector<std::string>& env = {}, int* exit_code = nullptr) {
  const ToolResult result = RunProgram("/bin/sh", {"-c", command + " 2>&1"}, folder, env);
  if (exit_code != nullptr) *exit_code = result.exit_code;
  return result.out;
}

std::string LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
  return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

TEST(CliInstallTest, InstalledFilesServeCProgramsAndTheCommand) {
  TempDir dir;
  const std::string prefix = dir.File("prefix");
  int code = -1;
  std::string output = Shell("'" RUVO_TEST_CMAKE_COMMAND "' --install '" RUVO_TEST_BINARY_DIR
                             "' --prefix '" + prefix + "'",
                             dir.path(), {}, &code);
  ASSERT_EQ(code, 0) << output;

  const std::string lib = prefix + "/" RUVO_TEST_INSTALL_LIBDIR;
  EXPECT_EQ(LinkTarget(lib + "/libruvo.so"), "libruvo.so.1");
  EXPECT_EQ(LinkTarget(lib + "/libruvo.so.1"), "libruvo.so.1." RUVO_TEST_MINOR_PATCH);
  for (const std::string& file :
       {prefix + "/include/ruvo/ruvo.h", lib + "/pkgconfig/ruvo.pc",
        lib + "/cmake/Ruvo/RuvoConfig.cmake", lib + "/cmake/Ruvo/RuvoConfigVersion.cmake",
        lib + "/libruvo.so.1." RUVO_TEST_MINOR_PATCH, prefix + "/bin/ruvo",
        prefix + "/share/bash-completion/completions/ruvo"}) {
    EXPECT_TRUE(FileExists(file)) << file;
  }
  // The manual page renders without complaint.
  output = Shell("MANWIDTH=80 man --warnings -l '" + prefix + "/share/man/man1/ruvo.1'", dir.path(),
                 {}, &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("ruvo - compress 16-bit PCM audio losslessly"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;

  // pkg-config, with the prefix found relative to the .pc file.
  WriteFileBytes(dir.File("main.c"), std::vector<uint8_t>(kProgram, kProgram + sizeof(kProgram) - 1));
  const std::vector<std::string> pkg_env = {"PKG_CONFIG_PATH=" + lib + "/pkgconfig"};
  output = Shell("'" RUVO_TEST_C_COMPILER "' " RUVO_TEST_SANITIZE_FLAGS
                 " main.c -o with_pkg_config $(pkg-config --cflags --libs ruvo)",
                 dir.path(), pkg_env, &code);
  ASSERT_EQ(code, 0) << output;
  // The program finds the library in the prefix by itself (the .pc file's
  // rpath), without LD_LIBRARY_PATH.
  output = Shell("./with_pkg_config", dir.path(), {}, &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("decode of a missing stream: -1"), std::string::npos) << output;
  EXPECT_EQ(Shell("pkg-config --modversion ruvo", dir.path(), pkg_env),
            RUVO_TEST_PROJECT_VERSION "\n");

  // find_package(Ruvo) and the imported target ruvo::ruvo.
  ASSERT_EQ(::mkdir(dir.File("project").c_str(), 0755), 0);
  WriteFileBytes(dir.File("project/CMakeLists.txt"),
                 std::vector<uint8_t>(kCMakeProject, kCMakeProject + sizeof(kCMakeProject) - 1));
  WriteFileBytes(dir.File("project/main.c"),
                 std::vector<uint8_t>(kProgram, kProgram + sizeof(kProgram) - 1));
  output = Shell("'" RUVO_TEST_CMAKE_COMMAND "' -S project -B project/build -DCMAKE_PREFIX_PATH='" +
                     prefix + "' -DCMAKE_C_COMPILER='" RUVO_TEST_C_COMPILER
                     "' -DCMAKE_C_FLAGS='" RUVO_TEST_SANITIZE_FLAGS "' && '" RUVO_TEST_CMAKE_COMMAND
                     "' --build project/build && project/build/uses_ruvo",
                 dir.path(), {}, &code);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("decode of a missing stream: -1"), std::string::npos) << output;

  // The installed command finds its library without help, and passes the
  // end-to-end tests (those that need the test build's hooks excepted).
  const ToolResult version = RunProgram(prefix + "/bin/ruvo", {"--version"}, dir.path());
  EXPECT_EQ(version.out, "ruvo " RUVO_TEST_PROJECT_VERSION "\n") << version.err;
  const ToolResult suite = RunProgram(
      "/proc/self/exe",
      {"--gtest_filter=CliEndToEnd*:-*VerifyCatchesACorruptedStream:*InterruptRemoves*"},
      dir.path(), {"RUVO_CLI=" + prefix + "/bin/ruvo"});
  EXPECT_EQ(suite.exit_code, 0) << suite.out << suite.err;
  EXPECT_NE(suite.out.find("[  PASSED  ]"), std::string::npos) << suite.out;
}

// CMake's convention: a build configured with BUILD_TESTING=OFF has no test
// and no test target.
TEST(CliInstallTest, BuildTestingOffBuildsNoTest) {
  TempDir dir;
  int code = -1;
  const std::string output =
      Shell("'" RUVO_TEST_CMAKE_COMMAND "' -S '" RUVO_SOURCE_DIR "' -B build -DBUILD_TESTING=OFF "
            "-DRUVO_GSTREAMER=OFF > /dev/null && '" RUVO_TEST_CMAKE_COMMAND
            "' --build build --target help && ctest --test-dir build -N",
            dir.path(), {}, &code);
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("ruvo_cli"), std::string::npos) << output;
  EXPECT_EQ(output.find("ruvo_tests"), std::string::npos) << output;
  EXPECT_EQ(output.find("ruvo_hooked"), std::string::npos) << output;
  EXPECT_NE(output.find("Total Tests: 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace ruvo_test
