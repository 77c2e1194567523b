-- Run by record-lv2-time.sh (ardour) through ardour7-lua:
--   ardour7-lua record-ardour-time.lua <session folder> <recorder URI>
-- A session on the dummy backend at 48 kHz (Ardour's own 120 BPM in 4/4) with the time recorder
-- on a track: rolls from the start, stops, relocates and rolls again, for the recorder to write
-- down the time:Position objects Ardour sends.
local dir, uri = arg[1], arg[2]
assert(dir and uri, "usage: record-ardour-time.lua <dir> <recorder uri>")

local function record()
    local track = Session:new_audio_track(1, 1, nil, 1, "Time", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    local p = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    assert(not p:isnil(), "no recorder plug-in")
    assert(track:add_processor_by_index(p, 0, nil, true) == 0, "the recorder was not added")
    ARDOUR.LuaAPI.usleep(300000)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(2500000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    Session:request_locate(200000, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(2500000)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    ARDOUR.LuaAPI.usleep(300000)
    track:remove_processor(p, nil, true)
    print("recorded, stopped at " .. Session:transport_sample())
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(dir, "time", 48000) ~= nil and Session ~= nil, "no session")
record()
collectgarbage()
close_session()
