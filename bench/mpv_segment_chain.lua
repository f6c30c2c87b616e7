-- Makes mpv play the chain of segments that the Play button plays: each
-- segment `iterations` times, the next one starting `increment` seconds
-- further on, until a start reaches the end. mpv's own A-B loop does the
-- repeating (started from the command line with --ab-loop-a, --ab-loop-b
-- and --ab-loop-count = iterations - 1); this script only moves A and B on
-- whenever the count runs out.
--
-- The count reaching 0 means one of two things, in turn:
--  * the segment's last play has begun: A moves to the next segment and the
--    count to 1, so that at B mpv jumps there instead of playing on;
--  * that jump has happened: B moves to the new segment's end and the count
--    back to iterations - 1.
-- Both changes are due seconds of audio before mpv needs them.

local options = { length = 6, iterations = 3, increment = 3 }
require("mp.options").read_options(options, "segment-chain")

local a = 0
local inLastPlay = false
local duration = nil

local function onCount(_, count)
  if count ~= 0 or duration == nil then
    return
  end
  if not inLastPlay then
    inLastPlay = true
    a = a + options.increment
    if a >= duration then
      return -- the last segment: its last play runs to the end, and mpv ends
    end
    mp.set_property_number("ab-loop-a", a)
    mp.set_property_number("ab-loop-count", 1)
  else
    inLastPlay = false
    -- A B past the end loops at the end, as a segment cut at the end does.
    mp.set_property_number("ab-loop-b", a + options.length)
    mp.set_property_number("ab-loop-count", options.iterations - 1)
  end
end

mp.register_event("file-loaded", function()
  duration = mp.get_property_number("duration")
  mp.observe_property("ab-loop-count", "number", onCount)
end)
