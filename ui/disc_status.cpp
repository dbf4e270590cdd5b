// The disc check's texts on the screen, each fitted to the room it has: the
// footer's two lines (statusFits, beside any key hint) and the Disc 2 ISO
// row's room beside its button.
#include "ui/disc_status.h"

#include "tasks/build.h"
#include "tasks/disc_check.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace {

constexpr std::string_view kWordSeparator = " - ";

// The check of discPath, when it has something to say.
const DiscCheck* shownCheck(const LauncherState& state) {
  const DiscCheck* check = state.discCheck.get();
  return check && check->disc == state.discPath && !check->shown.empty() ? check : nullptr;
}

}  // namespace

std::string discLine(std::string_view summary, std::string_view shown) {
  if (shown.empty()) return std::string(summary);
  std::string text = std::string(summary) + " " + std::string(shown);
  if (statusFits(text)) return text;
  // The summary loses its last sentences, down to the one naming the disc.
  for (size_t end = summary.rfind(". "); end != std::string_view::npos; end = summary.rfind(". ", end - 1)) {
    text = std::string(summary.substr(0, end + 1)) + " " + std::string(shown);
    if (statusFits(text) || end == 0) break;
  }
  return statusFits(text) ? text : std::string(shown);
}

std::string discStatus(const LauncherState& state) {
  const DiscCheck* check = shownCheck(state);
  return discLine(discSummary(state), check ? std::string_view(check->shown) : std::string_view());
}

std::string_view discRowDescription(LauncherState& state) {
  state.scratch.clear();
  appendDiscSummary(state, state.scratch);
  if (!shownCheck(state)) return state.scratch;
  DiscCheck* check = state.discCheck.get();
  if (check->lineSerial != check->shownSerial || check->lineSummary != state.scratch) {
    check->line = discLine(state.scratch, check->shown);
    check->lineSummary = state.scratch;
    check->lineSerial = check->shownSerial;
  }
  return check->line;
}

void appendDiscRowStatus(const LauncherState& state, std::string_view name, size_t room, std::string& out) {
  const DiscCheck* check = state.discCheck.get();
  const std::string_view word = check && check->disc == state.discPath ? std::string_view(check->word) : "";
  const size_t tail = kWordSeparator.size() + word.size();
  if (!word.empty() && name.size() + tail <= room) {
    out.append(name).append(kWordSeparator).append(word);
  } else if (!word.empty() && room >= tail + kShortestShortened) {
    appendShortened(name, room - tail, out);
    out.append(kWordSeparator).append(word);
  } else {
    out.append(truncateUtf8(name, room));
  }
}

std::string buildAnywayText(const DiscVerdict* verdict, std::string_view space) {
  const bool asks = verdict && verdictAsksConfirmation(*verdict);
  auto compose = [&](std::string_view label) {
    std::string text = asks ? confirmationReason(*verdict, label) + ". " : std::string();
    if (!space.empty()) text.append(space).append(". ");
    return text.append(kBuildAnywayText);
  };
  const std::string whole = compose(asks ? std::string_view(verdict->label) : "");
  if (!asks || statusFits(whole)) return whole;
  // A wrong disc's label loses words from its end (an opened bracket with
  // them) as far as that makes the whole fit; where nothing would, it stays
  // whole and the footer cuts the end.
  std::string_view label = verdict->label;
  while (!label.empty()) {
    const size_t blank = label.rfind(' ');
    label = label.substr(0, blank == std::string_view::npos ? 0 : blank);
    if (const size_t bracket = label.rfind('('); bracket != std::string_view::npos && label.find(')', bracket) == std::string_view::npos)
      label = label.substr(0, bracket);
    while (!label.empty() && (label.back() == ' ' || label.back() == ',' || label.back() == ':' || label.back() == '-'))
      label.remove_suffix(1);
    if (std::string text = compose(label); statusFits(text)) return text;
  }
  return whole;
}
