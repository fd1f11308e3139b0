// The subcommands. Each returns the tool's exit status (report.h).
#ifndef RUVO_TOOLS_RUVO_COMMANDS_H_
#define RUVO_TOOLS_RUVO_COMMANDS_H_

#include "args.h"

namespace ruvo {
namespace cli {

int RunEncode(const Options& options);
int RunDecode(const Options& options);
int RunRecord(const Options& options);
int RunInfo(const Options& options);
int RunTest(const Options& options);
int RunTag(const Options& options);
int RunScan(const Options& options);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_COMMANDS_H_
