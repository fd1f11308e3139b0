// Tags end to end: LIST/INFO before and after the data from files and pipes,
// the chunks --keep-foreign-metadata gives back byte for byte, `ruvo tag`
// listing and editing streams in place, and the words for a WAV file the
// codec does not take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/wav_chunks.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of the string as they stand; no terminator is added.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A title and a track number: one of the six fields and one beyond them.
Bytes InfoChunk() {
  // The values are built with explicit lengths 5 and 2 so each keeps its terminating NUL inside
  // the chunk body, as INFO values carry it.
  return Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text(std::string("Take\0", 5))),
                            Chunk("ITRK", Text(std::string("7\0", 2)))}));
}

// Runs the script through /bin/sh in the folder with RUVO set to the command's path, so a script
// can pipe into "$RUVO".
ToolResult Shell(const std::string& script, const std::string& folder) {
  return RunProgram("/bin/sh", {"-c", script}, folder, {"RUVO=" + CliPath()});
}

TEST(CliEndToEndTagsTest, ListInfoBeforeAndAfterTheDataFromFilesAndPipes) {
  TempDir dir;
  // 5000 instants of 2 channels at 48000 Hz, put in every file below so the two files differ only
  // in where the LIST chunk stands.
  const Bytes data =
      Chunk("data", SampleBytes(MakeSignal(Signal::kMixedSines, 2, 5000, 48000, 1)));
  WriteFileBytes(dir.File("before.wav"), RiffWave(Cat({FormatChunk(2, 16, false), InfoChunk(), data})));
  WriteFileBytes(dir.File("after.wav"), RiffWave(Cat({FormatChunk(2, 16, false), data, InfoChunk()})));
  // INAM is listed as Title, while ITRK, which has no field of its own, keeps its chunk name.
  const std::string both = "Title=Take\nITRK=7\n";
  const struct {
    const char* name;
    const char* encode;  // leaves out.ruvo
    std::string tags;    // what `ruvo tag` lists
    std::string note;    // on standard error
  } cases[] = {
      {"before, from a file", "\"$RUVO\" encode before.wav -o out.ruvo", both, ""},
      {"after, from a file", "\"$RUVO\" encode after.wav -o out.ruvo", both, ""},
      {"before, from a pipe", "cat before.wav | \"$RUVO\" encode - -o out.ruvo", both, ""},
      {"after, from a pipe", "cat after.wav | \"$RUVO\" encode - -o out.ruvo", "",
       "ruvo: -: chunks not carried: LIST (chunks after the data cannot be read ahead from a "
       "pipe)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes the same out.ruvo, so the last case's stream is removed first and the
    // listing comes from this encode only.
    const ToolResult encoded = Shell(std::string("rm -f out.ruvo; ") + c.encode, dir.path());
    ASSERT_EQ(encoded.exit_code, 0) << encoded.err;
    // Only a prefix as long as the note is compared. For an empty note this always holds, so the
    // next line checks that no chunk is named at all.
    EXPECT_EQ(encoded.err.substr(0, c.note.size()), c.note);
    if (c.note.empty()) EXPECT_EQ(encoded.err.find("not carried"), std::string::npos) << encoded.err;
    const ToolResult listed = RunCli({"tag", "out.ruvo"}, dir.path());
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // From a pipe, a LIST after the data is dropped, so the tags are empty.
    EXPECT_EQ(listed.out, c.tags);
  }
}

TEST(CliEndToEndTagsTest, KeepForeignMetadataRestoresTheWavByteForByte) {
  TempDir dir;
  Bytes cue;
  // One cue point in the WAV cue layout, whose sample offset is 1000, so the chunk after the data
  // is not empty.
  for (uint32_t v : {1u, 1u, 0u}) PutU32(&cue, v);
  PutText(&cue, "data");
  for (uint32_t v : {0u, 0u, 1000u}) PutU32(&cue, v);
  // Six channels in the extensible format, a bext chunk of "field take" and 593 zero bytes, then
  // the cue and LIST chunks after the samples.
  const Bytes wav = RiffWave(
      Cat({FormatChunk(6, 16, true), Chunk("bext", Cat({Text("field take"), Bytes(593, 0)})),
           Chunk("data", SampleBytes(MakeSignal(Signal::kMixedSines, 6, 3000, 48000, 2))),
           Chunk("cue ", cue), InfoChunk()}));
  WriteFileBytes(dir.File("six.wav"), wav);

  const ToolResult plain = RunCli({"encode", "six.wav", "-o", "plain.ruvo"}, dir.path());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // Only the first line of standard error is compared. LIST is not named because its fields are
  // carried as tags.
  EXPECT_EQ(plain.err.substr(0, plain.err.find('\n') + 1),
            "ruvo: six.wav: chunks not carried: fmt (channel mask) bext cue "
            "(--keep-foreign-metadata keeps them)\n");

  const ToolResult kept =
      RunCli({"encode", "--keep-foreign-metadata", "six.wav", "-o", "kept.ruvo"}, dir.path());
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.err.find("not carried"), std::string::npos) << kept.err;
  // Both a seekable file and an output piped through cat must equal the original byte for byte, so
  // the sizes are known before the header is written.
  const ToolResult restored = Shell(
      "\"$RUVO\" decode kept.ruvo -o back.wav && cmp six.wav back.wav && "
      "\"$RUVO\" decode -c kept.ruvo | cat > piped.wav && cmp six.wav piped.wav",
      dir.path());
  EXPECT_EQ(restored.exit_code, 0) << restored.out << restored.err;

  // A part of it through a pipe keeps the chunks, its sizes unknown.
  ASSERT_EQ(Shell("\"$RUVO\" decode --until=1000 -c kept.ruvo | cat > part.wav", dir.path())
                .exit_code,
            0);
  const Bytes part = ReadFileBytes(dir.File("part.wav"));
  // The offset of the data chunk's size field, which equals part.size() when no data chunk is
  // found.
  const size_t data_size = DataSizeAt(part);
  ASSERT_LT(data_size, part.size());
  // The header from WAVE through the kept bext chunk matches the original, leaving out the RIFF
  // size at byte 4.
  EXPECT_TRUE(std::equal(part.begin() + 8, part.begin() + data_size, wav.begin() + 8));
  // With the length cut by --until and the output a pipe, both the RIFF size and the data size are
  // written as 0xFFFFFFFF.
  for (size_t at : {size_t{4}, data_size}) {
    EXPECT_EQ(Bytes(part.begin() + at, part.begin() + at + 4), Bytes(4, 0xFF));
  }
  // The first 1000 instants of 6 channels, then the chunks after the data.
  const size_t samples_at = data_size + 4;
  // The bytes after the samples: 2 bytes × 6 channels × 3000 instants = 36000 sample bytes are
  // taken off what follows the data size field.
  const size_t tail = wav.size() - samples_at - 2 * 6 * 3000;
  // Header, then 2 × 6 × 1000 = 12000 sample bytes, then the cue and LIST chunks whole.
  ASSERT_EQ(part.size(), samples_at + 2 * 6 * 1000 + tail);
  EXPECT_TRUE(std::equal(part.begin() + samples_at, part.begin() + samples_at + 2 * 6 * 1000,
                         wav.begin() + samples_at));
  EXPECT_TRUE(std::equal(part.end() - tail, part.end(), wav.end() - tail));

  // Kept chunks with a decoy data chunk in front of the samples are not
  // written: the file gets the plain header, and a line says why.
  Bytes decoy = ReadFileBytes(dir.File("kept.ruvo"));
  const std::string bext("bext");
  // The first "bext" in the stream lies in its kept chunks. Renaming it "data" puts a second data
  // chunk before the samples.
  const auto at = std::search(decoy.begin(), decoy.end(), bext.begin(), bext.end());
  ASSERT_NE(at, decoy.end());
  std::copy_n("data", 4, at);
  WriteFileBytes(dir.File("decoy.ruvo"), decoy);
  const ToolResult dropped = RunCli({"decode", "decoy.ruvo", "-o", "decoy.wav"}, dir.path());
  EXPECT_EQ(dropped.exit_code, 0) << dropped.err;
  EXPECT_NE(dropped.err.find("ruvo: decoy.ruvo: the stream's kept WAV chunks were not restored "
                             "(a second data chunk stands before the samples): the file has a "
                             "plain header\n"),
            std::string::npos)
      << dropped.err;
  // The plain header with the tags' LIST/INFO chunk, then every sample.
  const Bytes plain_wav = ReadFileBytes(dir.File("decoy.wav"));
  // Nothing follows the samples, so the tags' LIST/INFO chunk must stand before the data.
  EXPECT_EQ(plain_wav.size(), DataSizeAt(plain_wav) + 4 + 2 * 6 * 3000);
  // fmt directly after the 12-byte RIFF header shows that the kept bext was not written.
  EXPECT_EQ(std::string(plain_wav.begin() + 12, plain_wav.begin() + 16), "fmt ");
}

TEST(CliEndToEndTagsTest, TagEditsKeepFramesVerifyAndSeek) {
  TempDir dir;
  // 120000 stereo instants, 2.5 seconds at 48000 Hz, enough for the seek below to land well inside
  // the stream.
  const std::vector<int16_t> samples = MakeSignal(Signal::kMixedSines, 2, 120000, 48000, 3);
  WriteFileBytes(dir.File("song.wav"),
                 RiffWave(Cat({FormatChunk(2, 16, false), Chunk("data", SampleBytes(samples))})));
  // -T and --tag= both add a tag, and the output takes the default name song.ruvo.
  ASSERT_EQ(RunCli({"encode", "-T", "Title=First", "--tag=ITRK=3", "song.wav"}, dir.path()).exit_code,
            0);
  // An unusual mode, so the check after the edit shows that the rewritten file keeps it.
  ASSERT_EQ(::chmod(dir.File("song.ruvo").c_str(), 0640), 0);
  EXPECT_EQ(RunCli({"tag", "song.ruvo"}, dir.path()).out, "Title=First\nITRK=3\n");

  // Both --set=NAME=VALUE and --set followed by its value. The longer title makes the tags take
  // more room than before.
  const ToolResult edited = RunCli({"tag", "--set=Title=Second, a longer title", "--remove=ITRK",
                                    "--set", "Performer=Quartet", "song.ruvo"},
                                   dir.path());
  ASSERT_EQ(edited.exit_code, 0) << edited.err;
  // Three changes: the title set, ITRK removed and Performer added.
  EXPECT_EQ(edited.err, "ruvo: song.ruvo: tags written (3 changes)\n");
  // The edit leaves no temporary file behind.
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"song.ruvo", "song.wav"}));
  struct stat status;
  ASSERT_EQ(::stat(dir.File("song.ruvo").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // Title stays first, ITRK is gone, and the new Performer comes last.
  EXPECT_EQ(RunCli({"tag", "song.ruvo"}, dir.path()).out,
            "Title=Second, a longer title\nPerformer=Quartet\n");
  const ToolResult tested = RunCli({"test", "song.ruvo"}, dir.path());
  EXPECT_EQ(tested.exit_code, 0);
  EXPECT_NE(tested.err.find(": verified: "), std::string::npos) << tested.err;
  // A seek through the moved seek table lands on the same samples.
  ASSERT_EQ(RunCli({"decode", "--skip=70001", "--until=70101", "song.ruvo", "-o", "part.wav"},
                   dir.path())
                .exit_code,
            0);
  EXPECT_EQ(DataSamples(ReadFileBytes(dir.File("part.wav"))),
            std::vector<int16_t>(samples.begin() + 2 * 70001, samples.begin() + 2 * 70101));
}

// Names that differ in case only are one name, as APEv2 readers take them:
// an edit replaces the item and keeps its spelling, and the library's own
// keys stay out of reach in any case.
TEST(CliEndToEndTagsTest, NamesDifferingInCaseAreOneName) {
  TempDir dir;
  WriteFileBytes(dir.File("song.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 1, 5000, 16000, 6), 1, 16000));
  // title=Second replaces Title=First in its place and keeps the first spelling.
  ASSERT_EQ(RunCli({"encode", "-T", "Title=First", "-T", "ITRK=3", "-T", "title=Second",
                    "song.wav"},
                   dir.path())
                .exit_code,
            0);
  EXPECT_EQ(RunCli({"tag", "song.ruvo"}, dir.path()).out, "Title=Second\nITRK=3\n");
  // TITLE and itrk hit the existing items, iTRK then removes ITRK, and MOOD=bright replaces
  // Mood=calm while keeping "Mood".
  const ToolResult edited =
      RunCli({"tag", "--set=TITLE=Third", "--set=itrk=4", "--remove=iTRK", "--set=Mood=calm",
              "--set=MOOD=bright", "song.ruvo"},
             dir.path());
  ASSERT_EQ(edited.exit_code, 0) << edited.err;
  EXPECT_EQ(RunCli({"tag", "song.ruvo"}, dir.path()).out, "Title=Third\nMood=bright\n");
  // The library's own keys are refused as usage errors whatever their case.
  EXPECT_EQ(RunCli({"tag", "--set=ruvotrailer=0", "song.ruvo"}, dir.path()).exit_code, 2);
  EXPECT_EQ(RunCli({"tag", "--remove=RUVOWAVCHUNKS", "song.ruvo"}, dir.path()).exit_code, 2);

  // A decode writes the title and names the tag a WAV file has no field for.
  ASSERT_EQ(RunCli({"tag", "--set=title=Fourth", "--remove=Title", "--set=title=Fifth",
                    "song.ruvo"},
                   dir.path())
                .exit_code,
            0);
  const ToolResult decoded = RunCli({"decode", "song.ruvo", "-o", "out.wav"}, dir.path());
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.err.substr(0, decoded.err.find('\n') + 1),
            "ruvo: song.ruvo: tags not written (a WAV file's INFO list has no field for them): "
            "Mood\n");
  const Bytes wav = ReadFileBytes(dir.File("out.wav"));
  // The INAM chunk's size field is 5, the length of "Fifth", followed by the value.
  const Bytes title = Cat({Text("INAM"), Bytes{5, 0, 0, 0}, Text("Fifth")});
  EXPECT_NE(std::search(wav.begin(), wav.end(), title.begin(), title.end()), wav.end());
}

TEST(CliEndToEndTagsTest, RefusedTagsAndEditsLeaveTheStreamAlone) {
  TempDir dir;
  WriteFileBytes(dir.File("song.wav"),
                 MakeWav(MakeSignal(Signal::kMixedSines, 1, 9000, 16000, 4), 1, 16000));
  ASSERT_EQ(RunCli({"encode", "song.wav"}, dir.path()).exit_code, 0);
  Bytes cut = ReadFileBytes(dir.File("song.ruvo"));
  // Ten bytes cut from the end, which the last case shows is taken as a missing or damaged
  // trailer.
  cut.resize(cut.size() - 10);
  WriteFileBytes(dir.File("cut.ruvo"), cut);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the start of standard error
  } cases[] = {
      {"the trailer's mark", {"tag", "--set=RuvoTrailer=0", "song.ruvo"}, 2,
       "ruvo: --set needs NAME=VALUE"},
      {"no value", {"tag", "--set=Title", "song.ruvo"}, 2, "ruvo: --set needs NAME=VALUE"},
      {"a tag at encode without '='", {"encode", "-T", "Title", "song.wav"}, 2,
       "ruvo: -T needs NAME=VALUE"},
      {"standard input", {"tag", "--remove=Title", "-"}, 1,
       "ruvo: -: tags are edited in a file; standard input cannot be\n"},
      {"a stream cut in its trailer", {"tag", "--set=Title=x", "cut.ruvo"}, 1,
       "ruvo: cut.ruvo: tags not changed: the stream's integrity trailer is missing or damaged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolResult result = RunCli(c.args, dir.path());
    // 2 for usage errors, 1 when the file or standard input is refused.
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
  }
  // The refused edit leaves the cut stream exactly as written.
  EXPECT_EQ(ReadFileBytes(dir.File("cut.ruvo")), cut);
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"cut.ruvo", "song.ruvo", "song.wav"}));
}

TEST(CliEndToEndTagsTest, ExtensibleWavOfAnotherDepthNamesTheDepth) {
  TempDir dir;
  // Extensible format at 24 bits with 600 zero bytes of data.
  WriteFileBytes(dir.File("deep.wav"),
                 RiffWave(Cat({FormatChunk(2, 24, true), Chunk("data", Bytes(600, 0))})));
  const ToolResult result = RunCli({"encode", "deep.wav"}, dir.path());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "ruvo: deep.wav: encoding failed: only 16-bit samples are supported (the WAV file "
            "holds 24-bit samples); nothing written\n");
}

}  // namespace
}  // namespace ruvo_test
