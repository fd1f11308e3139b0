// The `ruvo` command: encode, decode, test, describe and record Ruvo streams
// through the library's public interface.
#include <cstdio>
#include <string>

#include "args.h"
#include "commands.h"
#include "file_modes.h"
#include "interrupt.h"
#include "report.h"

int main(int argc, char** argv) {
  using namespace ruvo::cli;
  Options options;
  std::string error;
  // Help is printed for the subcommand parsed so far. Every outcome except kRun returns before any
  // signal handling is set up.
  switch (ParseCommandLine(argc, argv, &options, &error)) {
    case ParseOutcome::kHelp:
      PrintHelp(options.command, stdout);
      return kExitOk;
    case ParseOutcome::kVersion:
      PrintVersion(stdout);
      return kExitOk;
    case ParseOutcome::kUsageError:
      ReportTool(error);
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }
  ReadProcessUmask();
  // This must come before any Run* function starts threads, so that each thread inherits the
  // blocked signals.
  InstallInterruptHandlers();
  switch (options.command) {
    case Command::kEncode: return RunEncode(options);
    case Command::kDecode: return RunDecode(options);
    case Command::kRecord: return RunRecord(options);
    case Command::kInfo: return RunInfo(options);
    case Command::kTest: return RunTest(options);
    case Command::kTag: return RunTag(options);
    case Command::kScan: return RunScan(options);
    // A run with no subcommand falls through to the usage exit code.
    case Command::kNone: break;
  }
  return kExitUsage;
}
