// The man page and the bash completion against the command's own option
// table: an option or subcommand added to the command and forgotten in either
// fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "args.h"
#include "option_table.h"

namespace ruvo_test {
namespace {

using ruvo::cli::Command;

// The six subcommands both tests walk; only these are checked against the completion and the man
// page.
constexpr Command kCommands[] = {Command::kEncode, Command::kDecode, Command::kRecord,
                                 Command::kInfo,   Command::kTest,   Command::kTag};

// Reads the whole file under RUVO_SOURCE_DIR; if it cannot be opened the result is empty, which
// each test asserts against before checking anything.
std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(RUVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of one subcommand's `options="..."` list in the completion.
std::string CompletionOptions(const std::string& script, const char* command) {
  // Matches a case arm such as `encode) options="-f --force"`; group 1 holds the words inside the
  // quotes, returned padded with spaces, or "" when no such list exists.
  const std::regex list(std::string("\\b") + command + "\\)\\s*options=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(script, match, list) ? " " + match[1].str() + " " : "";
}

bool HasWord(const std::string& words, const std::string& word) {
  // Each '-' is escaped so the option matches literally, and the whitespace-or-edge bounds keep
  // "-f" from matching inside "--force", where it follows another '-'.
  const std::regex whole("(^|\\s)" + std::regex_replace(word, std::regex("[-]"), "\\-") + "(\\s|$)");
  return std::regex_search(words, whole);
}

// roff writes each '-' of an option as "\-".
std::string ManSpelling(const std::string& text) {
  std::string out;
  // For example "--force" becomes "\-\-force", the form the page text contains.
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(CliDocsTest, CompletionOffersEverySubcommandAndItsOptions) {
  const std::string script = ReadSourceFile("completion/ruvo.bash");
  ASSERT_FALSE(script.empty());
  for (Command command : kCommands) {
    const char* name = ruvo::cli::CommandName(command);
    SCOPED_TRACE(name);
    // The name must stand after a space or '|' and before '|' or ')', as in a case pattern like
    // `encode|decode)`.
    EXPECT_TRUE(std::regex_search(script, std::regex(std::string("[ |]") + name + "[|)]")))
        << "subcommand not recognised in the words typed";
    // The name must also occur as a whole word inside a `compgen -W "..."` list.
    EXPECT_TRUE(std::regex_search(script, std::regex(std::string("compgen -W \"[^\"]*\\b") +
                                                     name + "\\b")))
        << "subcommand not offered";
    const std::string offered = CompletionOptions(script, name);
    ASSERT_FALSE(offered.empty()) << "no options list";
    for (const ruvo::cli::OptionDef& option : ruvo::cli::AllOptions()) {
      // Only options whose command mask includes this subcommand are required; --version is exempt
      // for every subcommand.
      if ((option.commands & ruvo::cli::CommandBit(command)) == 0 ||
          option.id == ruvo::cli::OptionId::kVersion) {
        continue;
      }
      EXPECT_TRUE(HasWord(offered, std::string("--") + option.long_name)) << option.long_name;
      if (option.short_name != 0) {
        EXPECT_TRUE(HasWord(offered, std::string("-") + option.short_name)) << option.long_name;
      }
    }
  }
}

TEST(CliDocsTest, ManPageDescribesEverySubcommandAndOption) {
  const std::string page = ReadSourceFile("docs/ruvo.1");
  ASSERT_FALSE(page.empty());
  for (Command command : kCommands) {
    const char* name = ruvo::cli::CommandName(command);
    EXPECT_NE(page.find(std::string(".B ruvo ") + name + "\n"), std::string::npos)
        << name << " missing from the synopsis";
    EXPECT_NE(page.find(std::string(".BI ") + name + " \""), std::string::npos)
        << name << " missing from the commands";
  }
  for (const ruvo::cli::OptionDef& option : ruvo::cli::AllOptions()) {
    const std::string long_form = ManSpelling(std::string("--") + option.long_name);
    EXPECT_NE(page.find(long_form), std::string::npos) << option.long_name;
    if (option.short_name != 0) {
      // An option with a short name must show both forms in one place, for example `\-f ", "
      // \-\-force`.
      const std::string both = ManSpelling(std::string("-") + option.short_name) + " \", \" " +
                               long_form;
      EXPECT_NE(page.find(both), std::string::npos) << option.long_name << " without -"
                                                    << option.short_name;
    }
  }
}

}  // namespace
}  // namespace ruvo_test
