// The footer's texts for a disc image found nearby, each the longest form
// that stands whole in the footer: names shortened in their middle, the
// image's folder and the advice left out where two lines cannot hold them.
#include "ui/nearby_status.h"

#include <vector>

#include "ui/draw.h"
#include "ui/text.h"

namespace {

constexpr const char* kNoAnswer = " did not answer";  // after the folder's name
constexpr size_t kShortestName = kShortestShortened;  // below this a shortened name says nothing

// The first text `compose` makes of the name that stands whole in the
// footer: with the whole name, else with the name shortened, as long as fits.
template <typename Compose>
bool fitName(std::string_view name, Compose compose, std::string& text) {
  text = compose(name);
  if (statusFits(text)) return true;
  for (size_t keep = name.size(); keep-- > kShortestName;) {
    text = compose(shortened(name, keep));
    if (statusFits(text)) return true;
  }
  return false;
}

}  // namespace

std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count,
                         std::string_view stuck) {
  const std::string place = " from " + std::string(from);
  const std::string counted = " (" + std::to_string(position) + " of " + std::to_string(count) + ")";
  const std::string next = ". Choose again: next";
  std::string text;
  if (stuck.empty()) {
    for (bool withPlace : {true, false})
      if (fitName(name, [&](std::string_view shown) { return std::string(shown) + (withPlace ? place : "") + counted + next; }, text))
        return text;
    return std::string(name) + place + counted + next;  // the footer cuts it; nothing shorter would say more
  }
  // Two lines hold little beside the note: the image's folder is left out
  // first, then the advice; a long name of the folder that did not answer is
  // shortened last.
  struct Form {
    bool withPlace, withNext;
  };
  constexpr Form kForms[] = {{true, true}, {false, true}, {false, false}};
  std::vector<std::string> notes = {std::string(stuck)};
  if (stuck.size() > kShortestName) notes.push_back(shortened(stuck, kShortestName));
  for (const std::string& note : notes) {
    const std::string said = note + kNoAnswer + ". ";
    for (const Form& form : kForms) {
      auto compose = [&](std::string_view shown) {
        return said + std::string(shown) + (form.withPlace ? place : "") + counted +
               (form.withNext ? next : "");
      };
      if (fitName(name, compose, text)) return text;
    }
  }
  return stuckStatus(stuck);  // the note alone, when nothing else fits beside it
}

std::string stuckStatus(std::string_view stuck) {
  std::string text;
  fitName(stuck, [](std::string_view shown) { return std::string(shown) + kNoAnswer; }, text);
  return text;  // when nothing fits, the shortest there is
}
