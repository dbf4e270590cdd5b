// The docs (README.md and docs/*.md) hold to the code: every link and picture
// resolves, every timing and size they state reads as the launcher's or its
// scripts' constant does, the settings file's table names every key with its
// default, and the loop that draws the pictures kept in docs/screenshots/,
// run as written (into a folder of the test's own, with the suite's own
// build), draws every one of them byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "app/add_to_steam.h"
#include "app/input.h"
#include "app/report.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "tasks/helper.h"
#include "tasks/log_feed.h"
#include "tasks/log_model.h"
#include "tasks/nearby_search.h"
#include "tasks/steam.h"
#include "tasks/settings_save.h"
#include "tests/support.h"
#include "ui/log_view.h"
#include "ui/pages.h"
#include "ui/png.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = LAUNCHER_SOURCE_DIR;

// Every docs file, by its path from the source folder.
std::map<std::string, std::string> docs() {
  std::map<std::string, std::string> files{{"README.md", test::readFile(kSource / "README.md")}};
  for (const fs::directory_entry& e : fs::directory_iterator(kSource / "docs"))
    if (e.path().extension() == ".md") files["docs/" + e.path().filename().string()] = test::readFile(e.path());
  return files;
}

// The text outside fenced code blocks, where links are links.
std::string prose(const std::string& text) {
  std::string out;
  bool fenced = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("```")) fenced = !fenced;
    else if (!fenced) out += line + "\n";
  }
  return out;
}

// A heading's anchor as the docs' hosts make it: lower case, punctuation but
// hyphens and underscores dropped, each space a hyphen.
std::string anchorOf(std::string heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) anchor += static_cast<char>(std::tolower(c));
    else if (c == ' ') anchor += '-';
  }
  return anchor;
}

std::set<std::string> anchorsIn(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream lines(prose(text));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("#")) anchors.insert(anchorOf(line.substr(line.find_first_not_of('#') + 1)));
  return anchors;
}

// The targets of the text's links and pictures: what stands in "](...)".
std::vector<std::string> linkTargets(const std::string& text) {
  std::vector<std::string> targets;
  for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
    const size_t end = text.find_first_of(") \n", at + 2);
    if (end != std::string::npos && text[end] == ')') targets.push_back(text.substr(at + 2, end - at - 2));
  }
  return targets;
}

TEST(Docs, EveryLinkAndPictureResolves) {
  const std::map<std::string, std::string> files = docs();
  int links = 0;
  for (const auto& [name, text] : files) {
    for (const std::string& target : linkTargets(prose(text))) {
      if (target.starts_with("http://") || target.starts_with("https://")) continue;
      ++links;
      SCOPED_TRACE(name + " links to " + target);
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path path = file.empty() ? kSource / name : (kSource / name).parent_path() / file;
      ASSERT_TRUE(fs::exists(path)) << "no such file";
      if (hash == std::string::npos) continue;
      const std::string anchor = target.substr(hash + 1);
      EXPECT_TRUE(anchorsIn(test::readFile(path)).contains(anchor)) << "no heading there makes #" << anchor;
    }
  }
  EXPECT_GT(links, 30) << "the docs' links were not found";
}

// A number as the docs write it: whole, with the thousands of five digits
// and more set off by commas (8192, 100,000), or with the decimals it has.
std::string asWritten(double n) {
  std::string whole = std::to_string(static_cast<long long>(n));
  if (whole.size() > 4)
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
  if (n == static_cast<double>(static_cast<long long>(n))) return whole;
  std::string text = std::to_string(n);
  text.erase(text.find_last_not_of('0') + 1);
  return text;
}

// A constant of one of the scripts: the number that follows `before` in it.
std::string scriptValue(const char* file, const std::string& before) {
  const std::string text = test::readFile(kSource / file);
  const size_t at = text.find(before);
  if (at == std::string::npos) return "(" + before + " not found in " + file + ")";
  const size_t from = at + before.size();
  return text.substr(from, text.find_first_not_of("0123456789.", from) - from);
}

// Each timing and size the docs state, in the words they state it with ({}
// for each number), where it is stated, and what the code makes of it. The
// words are looked for in every docs file, so a restatement elsewhere has to
// agree too.
struct StatedFact {
  const char* file;
  const char* words;
  std::vector<std::string> values;
};

// The Steam pictures' widths and heights, in their table's order.
std::vector<std::string> steamArtSizes() {
  std::vector<std::string> sizes;
  for (const SteamArtFile& art : kSteamArt) {
    sizes.push_back(asWritten(art.w));
    sizes.push_back(asWritten(art.h));
  }
  return sizes;
}

std::vector<StatedFact> statedFacts() {
  const SearchLimits limits;
  const std::string glibc = scriptValue("scripts/check-release.sh", "glibc_floor=");
  const std::string demoBuild = scriptValue("demo/build_game.sh", "DEMO_BUILD_SECONDS:-");
  return {
      {"docs/playing.md", "**Confirm Reset?** within {} s", {asWritten(kResetConfirmMs / 1000.0)}},
      {"docs/playing.md", "quitting again within {} s", {asWritten(kExitAgainMs / 1000.0)}},
      {"docs/playing.md", "again after {} ms and then every {} ms", {asWritten(kFirstRepeatMs), asWritten(kRepeatIntervalMs)}},
      {"docs/playing.md", "log's last line, renewed every {} ms", {asWritten(kLogPollMs)}},
      {"docs/playing.md", "From {} ms on the status line says", {asWritten(kSearchShownMs)}},
      {"docs/playing.md", "{} s after the press at the latest, the images of every folder", {asWritten(kSearchDeadlineMs / 1000.0)}},
      {"docs/playing.md", "is let go after {} ms, and the places are looked up without it", {asWritten(kLookUpShareMs)}},
      {"docs/playing.md", "lists at most {} entries of a folder and {} for each of these places, and looks into at most {} images",
       {asWritten(static_cast<double>(limits.entriesPerFolder)), asWritten(static_cast<double>(limits.entries)),
        asWritten(static_cast<double>(limits.images))}},
      {"docs/playing.md", "the \"build\" takes about {} s", {demoBuild}},
      {"docs/playing.md", "A second press within {} s asks Steam to shut down", {asWritten(kSteamConfirmMs / 1000.0)}},
      {"docs/playing.md", "(\"Waiting for Steam to close...\", at most {} s", {asWritten(kSteamCloseWaitMs / 1000.0)}},
      {"docs/playing.md", "with glibc {} or newer", {glibc}},
      {"docs/porting.md", "symbol version newer than Debian 12's (GLIBC {}, GLIBCXX {}, CXXABI {})",
       {glibc, scriptValue("scripts/check-release.sh", "glibcxx_floor="),
        scriptValue("scripts/check-release.sh", "cxxabi_floor=")}},
      {"docs/porting.md", "is waited for {} s at most", {asWritten(static_cast<double>(kLockWaitSeconds))}},
      {"docs/porting.md", "Steam did not close within {} s", {asWritten(kSteamCloseWaitMs / 1000.0)}},
      {"docs/porting.md", "maps nested deeper than {}", {asWritten(static_cast<double>(kKvMaxDepth))}},
      {"docs/porting.md", "`ID` + `p.png` ({} × {}), `.png` ({} × {}), `_hero.png` ({} × {}), `_logo.png` ({} × {}, on transparency) and `_icon.png` ({} × {})",
       steamArtSizes()},
      {"docs/porting.md", "PNG files of at most {} × {} pixels and {} MiB",
       {asWritten(kMaxPictureSide), asWritten(kMaxPictureSide), asWritten(static_cast<double>(kMaxPictureFileBytes >> 20))}},
      {"docs/porting.md", "length of the stand-in build in seconds (default {};", {demoBuild}},
      {"docs/porting.md", "length of the stand-in install (default {};",
       {scriptValue("demo/tools/update.py", "\"DEMO_UPDATE_SECONDS\", \"")}},
      {"docs/troubleshooting.md", "the log's last line, cut to {} bytes", {asWritten(static_cast<double>(kFailureShownBytes))}},
      {"docs/developing.md", "exactly the {} KiB a refresh reads", {asWritten(static_cast<double>(kLogTailBytes / 1024))}},
      {"docs/playing.md", "Of a large log the view holds the last {} MiB", {asWritten(static_cast<double>(kLogKeptBytes >> 20))}},
      {"docs/playing.md", "A line longer than {} KiB shows its start", {asWritten(static_cast<double>(kLogLineKeptBytes >> 10))}},
      {"docs/playing.md", "the build log's last {} lines, exactly as `tail -n {} private/build.log`",
       {asWritten(static_cast<double>(kReportLogLines)), asWritten(static_cast<double>(kReportLogLines))}},
      {"docs/playing.md", "wheel ({} lines a step)", {asWritten(static_cast<double>(kLogWheelRows))}},
      {"docs/playing.md", "the next column that is a multiple of {}", {asWritten(kLogTabStop)}},
      {"docs/playing.md", "after {} s the view says which folder does not answer", {asWritten(kReportPatienceMs / 1000.0)}},
      {"docs/developing.md", "hands the model at most {} KiB of the log", {asWritten(static_cast<double>(kLogBytesPerPoll >> 10))}},
      {"docs/developing.md", "read to the end of the last {} MiB it keeps", {asWritten(static_cast<double>(kLogKeptBytes >> 20))}},
      {"docs/playing.md", "A check that has run for {} ms says so", {asWritten(kDiscCheckShownMs)}},
      {"docs/playing.md", "Its drive stopped answering for {} s", {asWritten(kDiscAnswerMs / 1000.0)}},
      {"docs/playing.md", "a second press within {} s builds anyway", {asWritten(kBuildAnywayMs / 1000.0)}},
      {"docs/playing.md", "The last {} images checked are kept", {asWritten(static_cast<double>(kCheckedDiscsKept))}},
      {"docs/porting.md", "one line each for the last {} images", {asWritten(static_cast<double>(kCheckedDiscsKept))}},
      {"docs/porting.md", "(no control characters, valid UTF-8) cut to {} bytes", {asWritten(static_cast<double>(kLabelMaxBytes))}},
      {"docs/porting.md", "At most {} MiB of the file is read", {asWritten(static_cast<double>(kKnownDiscsMaxBytes >> 20))}},
      {"docs/porting.md", "libcrypto's included (no newer than OPENSSL {})", {scriptValue("scripts/check-release.sh", "openssl_floor=")}},
      {"docs/playing.md", "a zenity that has not answered within {} s counts as none", {asWritten(kZenityAnswerMs / 1000.0)}},
      {"docs/playing.md", "sends the build SIGTERM and, {} ms later, SIGKILL", {asWritten(kGuardGraceMs)}},
      {"docs/porting.md", "it sends the group SIGTERM once the launcher is gone, and SIGKILL {} ms later",
       {asWritten(kGuardGraceMs)}},
      {"docs/porting.md", "from its last {} MiB when it is longer", {asWritten(static_cast<double>(kFollowTailBytes >> 20))}},
      {"docs/porting.md", "is given {} ms for the folder to answer, then {} s to write",
       {asWritten(kSaveAnswerMs), asWritten(kSaveWriteMs / 1000.0)}},
  };
}

// Line breaks and runs of blanks as one space, as the docs are read.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) out += c;
    else if (out.empty() || out.back() != ' ') out += ' ';
  }
  return out;
}

// What `words` say where they stand in `text` at `at`: the statement, and
// its numbers, one for each {}. A number runs over digits, commas and
// points, but does not end in a comma or a point.
struct Statement {
  std::string said;
  std::vector<std::string> numbers;
};
std::optional<Statement> statementAt(const std::string& text, size_t at, const std::string& words) {
  const size_t start = at;
  std::vector<std::string> numbers;
  size_t w = 0;
  while (w < words.size()) {
    const size_t hole = words.find("{}", w);
    const std::string piece = words.substr(w, hole == std::string::npos ? std::string::npos : hole - w);
    if (text.compare(at, piece.size(), piece) != 0) return std::nullopt;
    at += piece.size();
    if (hole == std::string::npos) break;
    size_t end = at;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ',' || text[end] == '.')) ++end;
    while (end > at && (text[end - 1] == ',' || text[end - 1] == '.')) --end;
    if (end == at || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
    numbers.push_back(text.substr(at, end - at));
    at = end;
    w = hole + 2;
  }
  return Statement{text.substr(start, at - start), numbers};
}

TEST(Docs, EveryStatedTimingAndSizeIsTheCodes) {
  const std::map<std::string, std::string> files = docs();
  for (const StatedFact& fact : statedFacts()) {
    SCOPED_TRACE(fact.words);
    const std::string words = fact.words;
    const std::string first = words.substr(0, words.find("{}"));  // where a statement can begin
    int inItsFile = 0;
    for (const auto& [name, original] : files) {
      const std::string text = oneLine(original);
      for (size_t at = 0; at < text.size(); ++at) {
        if (!first.empty() && text.compare(at, first.size(), first) != 0) continue;
        const std::optional<Statement> stated = statementAt(text, at, words);
        if (!stated) continue;
        inItsFile += name == fact.file ? 1 : 0;
        EXPECT_EQ(stated->numbers, fact.values) << name << " says \"" << stated->said << "\"";
      }
    }
    EXPECT_GE(inItsFile, 1) << fact.file << " no longer says it in these words";
  }
}

// Without the backticks that mark it as code.
std::string unquoted(std::string cell) {
  std::erase(cell, '`');
  return cell;
}

// The cells of a table's line, trimmed.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream parts(line);
  for (std::string cell; std::getline(parts, cell, '|');) {
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    out.push_back(cell);
  }
  return out;
}

// The settings file's table: a line per key, with the default as a fresh
// record saves it ("none" for a key a fresh save leaves out).
TEST(Docs, TheSettingsTableNamesEveryKeyWithItsDefault) {
  const std::string guide = test::readFile(kSource / "docs/porting.md");
  const size_t from = guide.find("\n## The settings file\n");
  ASSERT_NE(from, std::string::npos);
  std::istringstream section(guide.substr(from + 1, guide.find("\n## ", from + 1) - from));
  std::map<std::string, std::string> documented;
  for (std::string line; std::getline(section, line);) {
    const std::vector<std::string> row = cells(line);  // "", key, values, default, on the screen
    if (!line.starts_with("| `") || row.size() != 5) continue;
    documented[unquoted(row[1])] = unquoted(row[3]);
  }
  KeyValueList fresh;
  mergeSettings(fresh, Settings{});
  std::map<std::string, std::string> saved;
  for (const SettingKey& k : settingKeys()) saved[k.key] = "none";
  for (const KeyValue& pair : fresh) saved[pair.key] = pair.value;
  EXPECT_EQ(documented, saved);
}

// Replaces every `from` in `text`; returns how many there were.
int replaceAll(std::string& text, const std::string& from, const std::string& to) {
  int count = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++count;
  }
  return count;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(Docs, ScreenshotCommandsDrawTheDocsPicturesExactly) {
  const std::string guide = test::readFile(kSource / "docs/developing.md");
  const size_t from = guide.find("\nfor n in ");
  const size_t to = guide.find("\ndone\n", from);
  ASSERT_NE(from, std::string::npos) << "no screenshot loop in docs/developing.md";
  ASSERT_NE(to, std::string::npos);
  std::string loop = guide.substr(from + 1, to + 5 - (from + 1));

  test::TempDir dir;
  ASSERT_GT(replaceAll(loop, "docs/screenshots/", dir.path + "/"), 0) << loop;
  ASSERT_GT(replaceAll(loop, "out/build/screenshot", fs::path(LAUNCHER_EXE).parent_path().string() + "/screenshot"), 0);
  test::RunResult r = test::runProgram({"/bin/sh", "-c", "cd \"$1\" && eval \"$2\"", "sh", LAUNCHER_SOURCE_DIR, loop},
                                       {}, 120);
  ASSERT_EQ(r.status, 0) << loop << "\n" << r.out << r.err;

  const std::string shots = LAUNCHER_SOURCE_DIR "/docs/screenshots";
  EXPECT_EQ(namesIn(dir.path), namesIn(shots));
  for (const std::string& name : namesIn(shots)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test::readFile(dir / name) == test::readFile(shots + "/" + name)) << "drawn differently";
  }
}

}  // namespace
