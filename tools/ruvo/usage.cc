// The help texts and the version line.
#include <cstdio>

#include "args.h"

#ifndef RUVO_VERSION
// Used when the build passes no RUVO_VERSION, so that PrintVersion prints "ruvo unknown" instead
// of failing to compile.
#define RUVO_VERSION "unknown"
#endif

namespace ruvo {
namespace cli {
namespace {

// PrintHelp starts from this text, so Command::kNone, and any command the switch does not pick,
// prints it. It is the only text that lists the commands, and its own options are just -h and
// --version. The exit statuses it states are promises to the user, so they must be kept in step
// with the code that returns them.
constexpr char kOverview[] =
    "Usage: ruvo COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Lossless compression of 16-bit PCM WAV files into Ruvo streams, and back.\n"
    "\n"
    "Commands:\n"
    "  encode FILE.wav...     compress each WAV file into FILE.ruvo\n"
    "  decode FILE.ruvo...    restore each stream into FILE.wav\n"
    "  test FILE.ruvo...      decode streams without writing anything, to find damage\n"
    "  info FILE.ruvo...      describe streams\n"
    "  tag FILE.ruvo...       list or edit the tags of streams\n"
    "  record FILE.ruvo       record the audio input (FILE.wav: uncompressed)\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help, or a command's help after the command\n"
    "      --version          show the version\n"
    "\n"
    "'-' names standard input (and, after -o, standard output). Existing files\n"
    "are never overwritten without --force, and a failed file leaves no partial\n"
    "output unless decode's --keep-partial or -F asks for it. Exit status: 0 when\n"
    "every file succeeded, 1 when any failed, 2 for a command line that was not\n"
    "understood, 130 after Ctrl-C (which ends a recording normally, with 0).\n";

// The options encode and decode share, after each one's own.
constexpr char kCodecOptions[] =
    "  -o, --output FILE      name of the output (one input only); '-' is standard\n"
    "                         output; a name ending in '/', or a folder, is --output-dir\n"
    "      --output-dir DIR   write each output into DIR\n"
    "  -c, --stdout           write to standard output (one input only)\n"
    "  -f, --force            replace an existing file or link (the link, never its\n"
    "                         target); -o naming a FIFO or device writes into it\n"
    "      --skip-existing    leave an input alone when its output exists\n"
    "      --delete-input     remove each input once its output is complete\n"
    "  -j, --jobs N           files at once (default: one per processor)\n"
    "  -q, --quiet            print only failures\n"
    "  -v, --verbose          print the library's whole report for each file\n"
    "  -h, --help             show this help\n";

// PrintHelp follows this text with kCodecOptions, so encode's list ends at --channels with no
// blank line, and the shared block carries on the same Options list with -o, -f, -j, -q, -v and
// -h. The --raw description ends in "needs" and the next two entries finish that sentence, so
// --raw, --rate and --channels must stay together and in that order. Descriptions begin in column
// 26, and continuation lines are indented by 25 spaces to match.
constexpr char kEncodeHelp[] =
    "Usage: ruvo encode [OPTIONS] FILE.wav...\n"
    "\n"
    "Compresses each 16-bit PCM WAV file into a Ruvo stream named like the input\n"
    "with .ruvo in place of .wav ('-' reads standard input and writes standard\n"
    "output). The WAV file's LIST/INFO fields travel with the stream, before or\n"
    "after its data (after it only from a file: a pipe cannot look ahead), and an\n"
    "integrity trailer (frame checks and a hash of the samples) lets `ruvo test`\n"
    "find any damage later; every Ruvo decoder reads the stream either way. Jobs\n"
    "of -j that fewer files leave code a file's frames.\n"
    "\n"
    "Options:\n"
    "  -V, --verify           decode the stream just written and compare its samples\n"
    "                         with the input's; any difference fails the file\n"
    "      --best             search harder for the smallest stream (slower)\n"
    "      --allow-truncated  encode a WAV file whose data chunk is cut short\n"
    "      --no-trailer       write no integrity trailer: the stream's bytes are those\n"
    "                         of the library's RUVOEncode\n"
    "  -T, --tag NAME=VALUE   set a tag (repeatable); NAME Title, Artist, Album,\n"
    "                         Genre, Year, Comment or an INFO id (ITRK) comes back\n"
    "                         in the WAV file's LIST/INFO chunk\n"
    "      --keep-foreign-metadata\n"
    "                         keep every chunk besides the samples (bext, cue, iXML,\n"
    "                         the channel mask...), so that decode restores the WAV\n"
    "                         file byte for byte; without it, encode names the\n"
    "                         chunks it does not carry\n"
    "      --raw              the inputs are raw PCM (16-bit little-endian interleaved\n"
    "                         samples, no header; FILE.raw gives FILE.ruvo); needs\n"
    "      --rate N           samples per second per channel of --raw input, and\n"
    "      --channels N       its channel count (1 to 255)\n";

// Like kEncodeHelp, this ends without -o, -j, -q, -v or -h, because kCodecOptions is printed after
// it. Entries that keep their name on a line of its own (-F, --decode-through-errors) put the
// description on the next line, at the same 25-space indent. --skip and --until are shown with '='
// and share the POS notation of the --skip line.
constexpr char kDecodeHelp[] =
    "Usage: ruvo decode [OPTIONS] FILE.ruvo...\n"
    "\n"
    "Restores each Ruvo stream into a WAV file named like the input with .wav in\n"
    "place of .ruvo ('-' reads standard input and writes standard output). The\n"
    "stream's text fields go into the WAV file's LIST/INFO chunk; a stream encoded\n"
    "with --keep-foreign-metadata gives back its WAV file byte for byte.\n"
    "\n"
    "Options:\n"
    "      --keep-partial     when a stream is damaged, keep the WAV file of exactly\n"
    "                         the samples before the damage (the file still fails)\n"
    "  -F, --decode-through-errors\n"
    "                         write each damaged frame as silence of its length and\n"
    "                         decode on, so that later samples keep their time; lists\n"
    "                         the damaged frames, keeps the output and fails the file\n"
    "      --raw              write raw PCM (16-bit little-endian interleaved samples,\n"
    "                         no header, no text fields; FILE.ruvo gives FILE.raw)\n"
    "      --no-tags          leave the text fields out of the WAV file\n"
    "      --skip=POS         begin at POS: samples per channel, or [[hh:]mm:]ss[.sss]\n"
    "      --until=POS        stop in front of POS; -POS counts from the end\n";

// Record gets no kCodecOptions, so its text lists every option itself, -f and -h included, and it
// offers none of -o, -j, -q or -v. The limits stated here (1 to 259200 seconds, 8000 Hz mono by
// default) describe the argument checks and defaults elsewhere and must change with them.
constexpr char kRecordHelp[] =
    "Usage: ruvo record [OPTIONS] FILE.ruvo|FILE.wav\n"
    "\n"
    "Records the audio input (16-bit; 8000 Hz mono unless asked otherwise) until\n"
    "Ctrl-C or for the given number of seconds of captured sound. FILE.ruvo is\n"
    "compressed as it is recorded (with the integrity trailer); any other name\n"
    "is written as a WAV file, which stops at the 4 GiB its header can state.\n"
    "Ctrl-C keeps everything captured and completes the file.\n"
    "\n"
    "Options:\n"
    "      --seconds N        stop after N seconds of samples (1 to 259200)\n"
    "      --device NAME      the ALSA capture device (default: \"default\")\n"
    "      --rate N           samples per second per channel (default 8000)\n"
    "      --channels N       channels (default 1)\n"
    "  -f, --force            replace an existing output\n"
    "  -h, --help             show this help\n";

// Printed alone, so it carries its own -j, -q, -v and -h lines, worded like those in kCodecOptions
// but not shared with them.
constexpr char kTestHelp[] =
    "Usage: ruvo test [OPTIONS] FILE.ruvo...\n"
    "\n"
    "Decodes each stream whole without writing anything and reports it verified\n"
    "(its integrity trailer matches every frame and sample), sound without a\n"
    "trailer (not verifiable beyond structure), or damaged with the frame and\n"
    "byte offset of the damage. A stream that ends well before its header's\n"
    "estimate is damaged too. '-' reads standard input. A damaged stream, or a\n"
    "file that is no stream, fails.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N           files at once (default: one per processor)\n"
    "  -q, --quiet            print only failures\n"
    "  -v, --verbose          print the library's whole decoder report\n"
    "  -h, --help             show this help\n";

// Printed alone. Its -f line means something different from the -f in kCodecOptions (a file with
// hard links, not an existing output), which is one reason tag does not share that block. --set
// and --remove are shown in their '=' form.
constexpr char kTagHelp[] =
    "Usage: ruvo tag [OPTIONS] FILE.ruvo...\n"
    "\n"
    "Lists each stream's tags as NAME=VALUE lines on standard output, or with\n"
    "--set and --remove edits them: the stream is written again beside itself\n"
    "and renamed over it, its frames and integrity trailer unchanged, so that it\n"
    "still verifies and seeks.\n"
    "\n"
    "Options:\n"
    "      --set=NAME=VALUE   set a tag (repeatable)\n"
    "      --remove=NAME      remove a tag (repeatable)\n"
    "  -f, --force            edit a file that has other names (hard links) under\n"
    "                         this name alone\n"
    "  -q, --quiet            print only failures\n"
    "  -h, --help             show this help\n";

// Printed alone. Unlike kTestHelp, it lists no -v.
constexpr char kInfoHelp[] =
    "Usage: ruvo info FILE.ruvo...\n"
    "\n"
    "Describes each stream on standard output in 'Key: value' lines: sample rate,\n"
    "bits per sample, channels, metadata, frames, duration, compression ratio\n"
    "and the first damage found (every frame is decoded to find it). '-' reads\n"
    "standard input. A damaged stream, or a file that is no stream, fails.\n"
    "\n"
    "Options:\n"
    "  -j, --jobs N           files at once (default: one per processor)\n"
    "  -q, --quiet            print only failures\n"
    "  -h, --help             show this help\n";

}  // namespace

// Writes one fixed text to `out` by fputs, so nothing in the texts goes through printf formatting
// and a '%' in them would print as it stands.
void PrintHelp(Command command, FILE* out) {
  const char* text = kOverview;
  switch (command) {
    case Command::kEncode: text = kEncodeHelp; break;
    case Command::kDecode: text = kDecodeHelp; break;
    case Command::kRecord: text = kRecordHelp; break;
    case Command::kInfo: text = kInfoHelp; break;
    case Command::kTest: text = kTestHelp; break;
    case Command::kTag: text = kTagHelp; break;
    // Keeps kOverview, the start value of `text`.
    case Command::kNone: break;
  }
  std::fputs(text, out);
  // Only encode and decode get the shared block, in second place, where their own texts leave off.
  if (command == Command::kEncode || command == Command::kDecode) std::fputs(kCodecOptions, out);
}

// The version is pasted into the output through %s, not into the format string.
void PrintVersion(FILE* out) { std::fprintf(out, "ruvo %s\n", RUVO_VERSION); }

}  // namespace cli
}  // namespace ruvo
