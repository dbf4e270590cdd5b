// The build log's model: lines as a terminal shows them (rewrites with
// carriage returns, tabs, escape sequences, bytes that are not UTF-8,
// control characters, a line too long to keep), written out as a table and
// checked again, with thousands of random logs, against an oracle of its
// own in Python that reads each line with Python's UTF-8 decoder; the same
// lines whatever pieces the bytes come in; the budget it keeps to with a
// log far larger, and a reader's fresh start and skipped start.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tasks/log_model.h"
#include "tests/support.h"

namespace {

#define STAND_IN "\xEF\xBF\xBD"

// What a line shows, as the view draws it.
struct Shown {
  std::string text;
  uint32_t cells = 0;
  bool error = false;
  uint16_t rows = 0;
  bool operator==(const Shown&) const = default;
};

std::vector<Shown> linesOf(const LogModel& model) {
  std::vector<Shown> lines;
  LogShown shown;
  for (const LogLine& line : model.lines) {
    showLogLine(logLineBytes(model, line), shown);
    lines.push_back({shown.text, shown.cells, line.error, line.rows});
  }
  return lines;
}

std::vector<Shown> read(const std::string& log) {
  LogModel model;
  appendLog(model, log);
  return linesOf(model);
}

std::string describe(const std::vector<Shown>& lines) {
  std::string out;
  for (const Shown& s : lines)
    out += "[" + s.text + "] " + std::to_string(s.cells) + (s.error ? " error " : " ") + std::to_string(s.rows) + "\n";
  return out;
}

TEST(LogModel, LinesShowAsATerminalShowsThem) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> shown;
  } cases[] = {
      {"plain lines", "one\ntwo\n", {"one", "two"}},
      {"an unfinished last line", "one\ntwo", {"one", "two"}},
      {"empty lines", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"nothing", "", {}},
      {"CR LF line ends", "one\r\ntwo\r\n", {"one", "two"}},
      {"a progress bar redrawn in place", "10%\r20%\r30%\n", {"30%"}},
      {"a rewrite still going on", "step 1\nDownloading  5%\rDownloading 60%", {"step 1", "Downloading 60%"}},
      {"a shorter last rewrite", "Downloading 100%\rDone\n", {"Done"}},
      {"returns in a row", "a\r\r\rb\n", {"b"}},
      {"a return before the line feed", "50%\r\n", {"50%"}},
      {"a tab to the next multiple of 8", "ab\tc\n\td\n", {"ab      c", "        d"}},
      {"tabs count stand-ins as cells", "\x01\tx\n", {STAND_IN "       x"}},
      {"NUL bytes", std::string("a\0\0b\n", 5), {"a" STAND_IN STAND_IN "b"}},
      {"bytes that are never UTF-8", "\xFF\xFE!\n", {STAND_IN STAND_IN "!"}},
      {"a sequence cut short is one stand-in", "\xE2\x82!\n", {STAND_IN "!"}},
      {"an overlong form", "\xC0\xAF\n", {STAND_IN STAND_IN}},
      {"a surrogate", "\xED\xA0\x80\n", {STAND_IN STAND_IN STAND_IN}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80\n", {STAND_IN STAND_IN STAND_IN STAND_IN}},
      {"UTF-8 stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}},
      {"C1 control characters", "\xC2\x85|\xC2\x9F|\xC2\xA0\n", {STAND_IN "|" STAND_IN "|\xC2\xA0"}},
      {"DEL and a bell", "\x7F\x07\n", {STAND_IN STAND_IN}},
      {"colours are left out", "\x1B[1;31merror:\x1B[0m x\n", {"error: x"}},
      {"a lone escape is a stand-in", "\x1B(B\x1B\n", {STAND_IN "(B" STAND_IN}},
      {"an escape sequence cut short", "\x1B[31\n", {STAND_IN "[31"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const Shown& line : read(c.log)) got.push_back(line.text);
    EXPECT_EQ(got, c.shown);
  }
}

TEST(LogModel, ErrorsRowsAndTheCutOfALongLine) {
  struct Case {
    const char* line;
    bool error;
  } errors[] = {
      {"error: disc unreadable", true},
      {"Build failed: no XBE found", true},
      {"FATAL: out of memory", true},
      {"Traceback (most recent call last):", true},
      {"FileNotFoundError: [Errno 2] default.xbe", true},  // a capital starts the word
      {"make: *** [all] Error 2", true},
      {"0 errors, 2 warnings", true},  // the rule is simple, and says so
      {"gcc -Werror -O2", false},
      {"terrorist.c", false},
      {"warning: unused variable", false},
      {"failsafe", true},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.line);
    const std::vector<Shown> lines = read(std::string(c.line) + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].error, c.error);
  }
  // 58 cells a row: 58 fit in one, 59 take two; a tab's spaces count.
  struct Rows {
    std::string line;
    uint16_t rows;
  } rows[] = {{"", 1}, {std::string(58, 'x'), 1}, {std::string(59, 'x'), 2}, {std::string(7, 'x') + "\t" + std::string(51, 'x'), 2}};
  for (const Rows& r : rows) EXPECT_EQ(read(r.line + "\n")[0].rows, r.rows) << r.line.size() << " bytes";

  // A line of 10 MB keeps its first 16 KiB and counts the rest; one row more says so.
  LogModel model;
  const std::string chunk(256 * 1024, 'x');
  for (int i = 0; i < 40; ++i) appendLog(model, chunk);
  appendLog(model, "\nafter\n");
  ASSERT_EQ(model.lines.size(), 2u);
  EXPECT_EQ(model.lines[0].length, kLogLineKeptBytes);
  EXPECT_EQ(model.lines[0].cut, 40 * chunk.size() - kLogLineKeptBytes);
  EXPECT_EQ(model.lines[0].rows, (kLogLineKeptBytes + kLogColumns - 1) / kLogColumns + 1);
  EXPECT_EQ(linesOf(model)[1].text, "after");
  // A progress bar drawn a million times keeps only its last drawing.
  resetLog(model);
  for (int i = 0; i < 100000; ++i) appendLog(model, "\rDownloading " + std::to_string(i % 100) + "%");
  ASSERT_EQ(model.lines.size(), 1u);
  EXPECT_EQ(linesOf(model)[0].text, "Downloading 99%");
  EXPECT_EQ(model.blocks.size(), 1u);
}

// Random logs of the bytes that matter, seeded so a failure repeats.
std::vector<std::string> randomLogs(int count, uint32_t seed) {
  static const std::vector<std::string> kPieces = {
      "a", "b", "Z", " ", "\t", "\r", "\n", "\n", std::string(1, '\0'), "\x1B", "[", "31", "m", ";", "(",
      "\xC3", "\xA9", "\xE2", "\x82", "\xAC", "\xF0", "\x9F", "\x98", "\x80", "\xFF", "\xC2", "\x85", "\x7F",
      "error", "Error", "FAIL", "fatal", "Traceback", "xerror", "-Werror", "100%", std::string(70, 'w')};
  std::mt19937 random(seed);
  std::vector<std::string> logs;
  for (int i = 0; i < count; ++i) {
    std::string log;
    const int pieces = static_cast<int>(random() % 60);
    for (int k = 0; k < pieces; ++k) log += kPieces[random() % kPieces.size()];
    logs.push_back(log);
  }
  return logs;
}

// The rules read again in Python, with Python's own UTF-8 decoder: one
// line of output per line shown, its UTF-8 bytes in hex, its cells, whether
// it looks like an error and its rows.
const char* const kOracle = R"PY(
import re, sys
CSI = re.compile(rb'\x1b\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]')
WORDS = ('error', 'fail', 'fatal', 'traceback')
def shown(raw):
    raw = raw.rstrip(b'\r')
    raw = raw[raw.rfind(b'\r') + 1:]
    raw = CSI.sub(b'', raw)
    text, cells = '', 0
    for ch in raw.decode('utf-8', 'replace'):
        o = ord(ch)
        if ch == '\t':
            text += ' ' * (8 - cells % 8)
            cells += 8 - cells % 8
            continue
        text += '\ufffd' if o < 0x20 or o == 0x7f or 0x80 <= o <= 0x9f else ch
        cells += 1
    return text, cells
def lower(ch):
    return chr(ord(ch) + 32) if 'A' <= ch <= 'Z' else ch
def error(text):
    low = ''.join(lower(ch) for ch in text)
    for i in range(len(text)):
        starts = i == 0 or not ('a' <= lower(text[i - 1]) <= 'z') or 'A' <= text[i] <= 'Z'
        if starts and any(low.startswith(w, i) for w in WORDS):
            return True
    return False
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    lines = data.split(b'\n')
    if lines[-1] == b'':
        lines.pop()
    for raw in lines:
        text, cells = shown(raw)
        rows = max(1, -(-cells // 58))
        print(text.encode('utf-8').hex(), cells, int(error(text)), rows)
    print('end')
)PY";

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string inOracleForm(const std::vector<Shown>& lines) {
  std::string out;
  for (const Shown& s : lines)
    out += hex(s.text) + " " + std::to_string(s.cells) + " " + std::to_string(s.error) + " " + std::to_string(s.rows) + "\n";
  return out + "end\n";
}

TEST(LogModel, AgreesWithAnOracleInPython) {
  test::TempDir dir;
  std::vector<std::string> logs = randomLogs(3000, 28);
  // The table's cases too, so that the oracle is held to them as well.
  logs.push_back("10%\r20%\r30%\n");
  logs.push_back(std::string("a\0b\t\xE2\x82\x1B[0mc\r\n", 12));
  std::vector<std::string> argv = {"python3", "-c", kOracle};
  std::string want;
  for (size_t i = 0; i < logs.size(); ++i) {
    const std::string path = dir / ("log" + std::to_string(i));
    test::writeFile(path, logs[i]);
    argv.push_back(path);
    want += inOracleForm(read(logs[i]));
  }
  const test::RunResult oracle = test::runProgram(argv, {}, 120);
  ASSERT_EQ(oracle.status, 0) << oracle.err;
  if (oracle.out == want) return;
  // The first log they read differently.
  size_t at = 0, log = 0;
  while (at < want.size() && at < oracle.out.size() && want[at] == oracle.out[at]) {
    if (want.compare(at, 4, "end\n") == 0) ++log;
    ++at;
  }
  FAIL() << "log " << log << " (" << hex(logs[log]) << ") reads differently:\n"
         << describe(read(logs[log])) << "oracle:\n"
         << oracle.out.substr(want.rfind("end\n", at) == std::string::npos ? 0 : want.rfind("end\n", at) + 4, 400);
}

TEST(LogModel, ThePiecesTheBytesComeInChangeNothing) {
  std::mt19937 random(2028);
  for (const std::string& log : randomLogs(500, 7)) {
    LogModel model;
    for (size_t at = 0; at < log.size();) {
      const size_t n = std::min<size_t>(log.size() - at, 1 + random() % 5);
      appendLog(model, std::string_view(log).substr(at, n));
      at += n;
    }
    ASSERT_EQ(describe(linesOf(model)), describe(read(log))) << hex(log);
    uint64_t row = 0, errors = 0;
    for (const LogLine& line : model.lines) {
      EXPECT_EQ(line.firstRow, row);
      row += line.rows;
      errors += line.error;
    }
    EXPECT_EQ(model.endRow, row);
    EXPECT_EQ(model.errors, errors);
    EXPECT_EQ(model.received, log.size());
  }
}

TEST(LogModel, KeepsToItsBudgetAndCountsWhatItLetGo) {
  // 24 MiB of numbered 50-byte lines, every 1000th an error, in 256 KiB pieces.
  std::string log;
  for (int i = 0; log.size() < 24u * 1024 * 1024; ++i) {
    char line[51];
    std::snprintf(line, sizeof line, "%-49s\n", (std::to_string(i) + (i % 1000 == 0 ? " error" : " ok")).c_str());
    log += line;
  }
  LogModel model;
  for (size_t at = 0; at < log.size(); at += 256 * 1024) {
    appendLog(model, std::string_view(log).substr(at, 256 * 1024));
    // What is allocated for the text, not only what is used of it.
    size_t held = sizeof(LogLine) * model.lines.size();
    for (const std::vector<char>& block : model.blocks) held += block.capacity();
    ASSERT_EQ(held, logHeldBytes(model));
    ASSERT_LE(held, kLogKeptBytes);
  }
  EXPECT_GT(logHeldBytes(model), kLogKeptBytes - kLogBlockBytes - 64 * sizeof(LogLine)) << "the budget is used";
  const size_t lines = log.size() / 50;
  EXPECT_EQ(model.firstLine + model.lines.size(), lines);
  EXPECT_GT(model.lines.size(), 50000u);
  EXPECT_EQ(logDroppedBytes(model), model.firstLine * 50);
  const std::vector<Shown> shown = linesOf(model);
  EXPECT_EQ(shown.back().text.substr(0, 7), std::to_string(lines - 1) + " ");
  EXPECT_EQ(shown.front().text.substr(0, shown.front().text.find(' ')), std::to_string(model.firstLine));
  uint64_t errors = 0;
  for (const Shown& s : shown) errors += s.error;
  EXPECT_EQ(model.errors, errors);
  // Rows keep counting from the first line ever read: a row names one place.
  EXPECT_EQ(logFirstRow(model), model.firstLine);
  EXPECT_EQ(logLineAtRow(model, model.firstLine + 5), model.firstLine + 5);
  uint64_t found = 0;
  ASSERT_TRUE(findLogError(model, 0, found));
  EXPECT_EQ(found % 1000, 0u);
  EXPECT_GE(found, model.firstLine);
}

TEST(LogModel, AFreshStartAndASkippedStart) {
  LogModel model;
  appendLog(model, "old line\nold");
  resetLog(model);
  EXPECT_TRUE(model.lines.empty());
  EXPECT_EQ(model.received, 0u);
  // A reader that skipped 1000 bytes hands over the rest of a line first.
  skipLogBytes(model, 1000);
  appendLog(model, "rest of a line\nfirst whole line\nsecond");
  EXPECT_EQ(describe(linesOf(model)), describe(read("first whole line\nsecond")));
  EXPECT_EQ(logDroppedBytes(model), 1000u + 15);
  // Skipped bytes that end exactly at a line's start still drop nothing whole.
  resetLog(model);
  skipLogBytes(model, 10);
  appendLog(model, "\nwhole\n");
  EXPECT_EQ(describe(linesOf(model)), describe(read("whole\n")));
}

TEST(LogModel, RowsOfAWideCharacterAndStandInsCountOneCellEach) {
  LogShown shown;
  const std::string line = std::string(57, 'x') + "\xC3\xA9" + "\xFF" + "y";
  showLogLine(line, shown);
  EXPECT_EQ(shown.cells, 60u);
  EXPECT_EQ(logRowText(shown.text, 0), std::string(57, 'x') + "\xC3\xA9");
  EXPECT_EQ(logRowText(shown.text, 1), STAND_IN "y");
  EXPECT_EQ(logRowText(shown.text, 2), "");
}

}  // namespace
