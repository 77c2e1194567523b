-- Run by ardour-session.sh through ardour7-lua:
--   ardour7-lua ardour-session.lua <session folder> <session name> <LV2 URI> <plug-in name>
-- Builds a session on Ardour's dummy backend, whose "Sine Wave" device feeds a -18 dBFS sine
-- into every capture port, puts the LV2 and the VST3 build on one track and an empty reference
-- track beside it, rolls, and compares their peak meters: at unity the plug-ins change nothing.
-- Then saves, closes, reopens, and looks for both plug-ins again. Any failed check is a Lua
-- error, which makes ardour7-lua exit with 1.

local dir, name, lv2_uri, plugin_name = arg[1], arg[2], arg[3], arg[4]
assert(dir and name and lv2_uri and plugin_name, "usage: ardour-session.lua <dir> <name> <lv2 uri> <plug-in name>")

local function check(ok, what)
    if not ok then error("FAIL  " .. what, 0) end
    print("  ok    " .. what)
end

local MeterPeak = ARDOUR.MeterType.MeterPeak

local function peak(route)
    return math.max(route:peak_meter():meter_level(0, MeterPeak), route:peak_meter():meter_level(1, MeterPeak))
end

local function new_track(track_name)
    local track = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    -- Not rec-armed and rolling, a track would play its (empty) playlist: listen to the input.
    track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
    return track
end

local function add_plugin(track, id, kind, label, index)
    local p = ARDOUR.LuaAPI.new_plugin(Session, id, kind, "")
    check(not p:isnil(), label .. " plug-in found by Ardour (" .. id .. ")")
    check(track:add_processor_by_index(p, index, nil, true) == 0, label .. " plug-in added to the track")
    return p
end

-- Session objects live in this function only: references still held when the session closes
-- make reopening it in the same process hang or crash.
local function build_and_roll()
    local track = new_track("Plugins")
    local reference = new_track("Reference")
    local lv2 = add_plugin(track, lv2_uri, ARDOUR.PluginType.LV2, "LV2", 0)
    local vst3 = add_plugin(track, plugin_name, ARDOUR.PluginType.VST3, "VST3", 1)

    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(2500000)
    check(Session:transport_rolling() and Session:transport_sample() > 0,
          "transport rolled to sample " .. Session:transport_sample())
    check(lv2:to_plugininsert():get_stats(0, 0, 0, 0), "the LV2 plug-in processed audio")
    check(vst3:to_plugininsert():get_stats(0, 0, 0, 0), "the VST3 plug-in processed audio")

    local through, input = peak(track), peak(reference)
    check(math.abs(input + 18) < 1.0, string.format("the input reads %.2f dBFS (about -18)", input))
    check(math.abs(through - input) < 0.05,
          string.format("through both plug-ins the track reads %.2f dBFS, the input %.2f dBFS", through, input))

    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(200000)
    check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
end

local function plugin_types(route)
    local types, i = {}, 0
    while true do
        local proc = route:nth_plugin(i)
        if proc:isnil() then break end
        local info = proc:to_insert():plugin(0):get_info()
        types[#types + 1] = { type = info.type, name = info.name }
        i = i + 1
    end
    return types
end

local function reopened()
    check(Session:unknown_processors():size() == 0,
          "no unknown processors after reopening (" .. Session:unknown_processors():size() .. ")")
    local track = Session:route_by_name("Plugins")
    check(not track:isnil(), "the track is back")
    local found = plugin_types(track)
    check(#found == 2, #found .. " plug-ins on the reopened track")
    check(found[1].type == ARDOUR.PluginType.LV2 and found[1].name == plugin_name, "first the LV2 plug-in: " .. found[1].name)
    check(found[2].type == ARDOUR.PluginType.VST3 and found[2].name == plugin_name, "then the VST3 plug-in: " .. found[2].name)
end

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:set_device_name("Sine Wave")
check(create_session(dir, name, 48000) ~= nil and Session ~= nil, "session created on the dummy backend")
build_and_roll()
collectgarbage()
close_session()

check(load_session(dir, name) ~= nil and Session ~= nil, "session reopened")
reopened()
collectgarbage()
close_session()
print("ardour session check passed")
