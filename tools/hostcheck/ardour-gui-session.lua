-- Run by ardour-gui.sh through ardour7-lua:
--   ardour7-lua ardour-gui-session.lua <session folder> <session name> <plug-in id> <LV2|VST3>
-- Makes the session the GUI check opens: one stereo track, "Vox", with the plug-in first in its
-- strip, listening to its input.
local dir, name, id, kind = arg[1], arg[2], arg[3], arg[4]
assert(dir and name and id and kind, "usage: ardour-gui-session.lua <dir> <name> <plug-in id> <LV2|VST3>")

local function build()
    local track = Session:new_audio_track(2, 2, nil, 1, "Vox", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true):front()
    local plugin = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[kind], "")
    assert(not plugin:isnil(), "Ardour does not know the plug-in " .. id)
    assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was not added")
    assert(Session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
end

AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session(dir, name, 48000) ~= nil and Session ~= nil, "no session")
build()
collectgarbage()
close_session()
print("session made")
