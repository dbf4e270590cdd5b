// What the screen says of the disc check where the player looks when
// choosing the disc: the footer's line, the disc summary followed by the
// check's progress or verdict, both standing in its two lines; the Disc 2
// ISO row's image name with the verdict in a word where both fit; and the
// confirmation Build Game asks for a disc the check found wanting or a
// drive short of space. The check itself is tasks/disc_check.h's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "state/state.h"
#include "tasks/disc_verdict.h"

inline constexpr const char* kBuildAnywayText = "Press again to build anyway";

// The summary and, after it, `shown`: the summary's last sentences left out
// as far as the two must to stand whole in the footer beside any key hint
// ("Disc: Disc2.iso. Verified: Disc 2 (Europe)"); `shown` alone when not
// even the sentence naming the disc fits beside it.
std::string discLine(std::string_view summary, std::string_view shown);
// For the footer and the status line: the disc summary, with what the check
// of discPath has to say after it. The Disc 2 ISO row's description is
// made once for each change, not every frame.
std::string discStatus(const LauncherState& state);
std::string_view discRowDescription(LauncherState& state);
// The Disc 2 ISO row's text beside its button, into `out`: the image's
// name and " - " and the check's word where both fit in `room` bytes (the
// name shortened in its middle if need be), else the name cut to the room.
void appendDiscRowStatus(const LauncherState& state, std::string_view name, size_t room, std::string& out);
// Build Game's confirmation: what is wanting, the verdict's reason and the
// space text each where given, then kBuildAnywayText, a wrong disc's label
// cut as far as the whole stands in the footer.
std::string buildAnywayText(const DiscVerdict* verdict, std::string_view space);
