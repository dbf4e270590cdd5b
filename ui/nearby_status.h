// The footer's texts for a disc image found nearby: its name, where it was
// found and its place in the round, with the folder that did not answer
// named first where one did not, all standing whole in the footer's two
// lines. Finding the images is tasks/nearby_search.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "Disc2.iso from Downloads (1 of 3). Choose again: next", a long name
// shortened in its middle so that the whole text stands in the footer. With
// the place that did not answer: "Downloads did not answer. Disc2.iso (1 of 3)".
std::string nearbyStatus(std::string_view name, std::string_view from, int32_t position, int32_t count,
                         std::string_view stuck = {});
// "Downloads did not answer", when nothing was found elsewhere.
std::string stuckStatus(std::string_view stuck);
