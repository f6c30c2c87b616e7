/*
 * Works in two passes: the first notes places in the burst for each pedal, the second sorts them,
 * so different pedals' events come out in arrival order.
 */
#include "platform/input/pedal_burst.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace hollisk::input {

std::vector<PedalEvent> lastOfEachPedal(std::span<const PedalEvent> burst)
{
    // Each pedal's chosen events, by their places in the burst.
    struct Kept {
        std::optional<std::size_t> last;
        // The last event of the other kind before `last`.
        std::optional<std::size_t> before;
    };
    // Indexed by the value of Pedal, so a fourth pedal needs a fourth place here.
    std::array<Kept, 3> kept;
    for (std::size_t at = 0; at < burst.size(); ++at) {
        Kept& pedal = kept[static_cast<std::size_t>(burst[at].pedal)];
        // For press, release, release at 0, 1 and 2, `before` stays 0 while `last` moves on to 2,
        // so places 0 and 2 are kept.
        if (pedal.last && burst[*pedal.last].pressed != burst[at].pressed)
            pedal.before = pedal.last;
        pedal.last = at;
    }
    std::vector<std::size_t> chosen;
    for (const Kept& pedal : kept) {
        for (const std::optional<std::size_t>& at : {pedal.before, pedal.last}) {
            if (at)
                chosen.push_back(*at);
        }
    }
    std::sort(chosen.begin(), chosen.end());
    std::vector<PedalEvent> events;
    events.reserve(chosen.size());
    for (const std::size_t at : chosen)
        events.push_back(burst[at]);
    return events;
}

} // namespace hollisk::input
