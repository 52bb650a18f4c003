-- Driven by check-lv2-in-ardour.sh through ardour7-lua, Ardour's headless Lua
-- interpreter, on its dummy audio backend (no sound card, no JACK).
--
--   prepare SESSION_DIR FRAMES
--     Makes a 48 kHz session with a stereo track "In" holding one region of
--     FRAMES silent frames, with its fades off. Lua in Ardour 7 has no file
--     import, so the region is a bounce of the empty track: the script then
--     writes the input's channels over the region's two mono source files
--     (printed as "source CHANNEL PATH").
--
--   render SESSION_DIR URI FRAMES PORT FIRST SECOND
--     Inserts a new instance of the plug-in URI on the track and prints its
--     input controls as Ardour shows them ("control PORT VALUE LABEL"; the
--     control of an LV2 port reads the plug-in's port). Then bounces the
--     track, each time from a new instance, through Ardour's own processing
--     up to and including the plug-in (no fader, no panner), printing each
--     bounce's files as "bounce NAME CHANNEL PATH":
--       through    the input as the plug-in receives it
--       fixed      the LV2 port PORT set to FIRST, its lane off
--       automated  PORT's lane playing FIRST for the first half, SECOND for
--                  the second
--
--   reopen SESSION_DIR FRAMES
--     Opens a session that already holds the plug-in on its track "In" (one
--     saved by an earlier version), prints its input controls as Ardour
--     restored them ("control PORT VALUE LABEL") and bounces the track through
--     it once, as "bounce saved CHANNEL PATH".
--
-- Port numbers are LV2 port indices, which Ardour's LV2 host uses as its
-- parameter numbers. Messages go to standard error, unbuffered, so that a crash
-- leaves them all behind; the last line, "done", says the script finished.

local function say (...)
	local words = {}
	for i = 1, select ("#", ...) do
		words[#words + 1] = tostring ((select (i, ...)))
	end
	io.stderr:write (table.concat (words, " "), "\n")
end

local mode, session_dir = arg[1], arg[2]
local state_name = "session"
local channels = 2

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (not backend:isnil (), "no dummy backend")

local function print_files (label, region)
	for c = 0, channels - 1 do
		say (label, c, region:source (c):to_filesource ():path ())
	end
end

local function prepare (frames)
	local session = assert (create_session (session_dir, state_name, 48000), "cannot create the session")
	local tracks = session:new_audio_track (channels, channels, nil, 1, "In", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	-- A bounce needs an endpoint (none crashes Ardour 7.3): it stops before
	-- the main outs, so no panner touches the channels.
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), track:main_outs (), false, "input")
	assert (not region:isnil (), "the bounce made no region")
	local audio = region:to_audioregion ()
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	assert (session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
	print_files ("source", region)
end

local function render (uri, frames, port, first, second)
	local session = assert (load_session (session_dir, state_name), "cannot load the session")
	local track = session:route_by_name ("In"):to_track ()
	-- Stopped, the track would otherwise pass the backend's inputs on to the
	-- plug-in between bounces.
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)

	local processor
	local function insert_new_instance ()
		if processor then
			assert (track:remove_processor (processor, nil, true) == 0, "cannot remove the plug-in")
		end
		processor = ARDOUR.LuaAPI.new_plugin (session, uri, ARDOUR.PluginType.LV2, "")
		assert (not processor:isnil (), "Ardour finds no LV2 plug-in " .. uri)
		assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "cannot insert the plug-in")
	end

	local function plugin () return processor:to_insert ():plugin (0) end

	-- Ardour's control of an LV2 port, as its mixer strip and automation
	-- lanes use it.
	local function control (p)
		local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, p)
		local found = processor:to_insert ():to_automatable ():automation_control (parameter, false)
		assert (not found:isnil (), "Ardour has no control for port " .. p)
		return found
	end

	local function bounce (name, include_plugin)
		-- The engine runs the new instance a few blocks, in silence, before
		-- the bounce, as a session does once a plug-in is inserted.
		sleep (0.3)
		local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), processor, include_plugin, name)
		assert (not region:isnil (), "the bounce " .. name .. " made no region")
		print_files ("bounce " .. name, region)
	end

	insert_new_instance ()
	for p = 0, plugin ():parameter_count () - 1 do
		if plugin ():parameter_is_control (p) and plugin ():parameter_is_input (p) then
			say ("control", p, control (p):get_value (), plugin ():parameter_label (p))
		end
	end
	bounce ("through", false)

	insert_new_instance ()
	control (port):set_value (first, PBD.GroupControlDisposition.NoGroup)
	bounce ("fixed", true)

	insert_new_instance ()
	local lane = control (port):alist ()
	-- Ardour merges points closer than a few dozen samples, and runs an LV2
	-- plug-in's block up to each point with the lane's value at the block's
	-- start: these points make one step, at the half.
	local half = frames // 2
	for _, point in ipairs ({ { 0, first }, { half - 480, first }, { half, second }, { frames, second } }) do
		lane:add (Temporal.timepos_t (point[1]), point[2], false, false)
	end
	control (port):set_automation_state (ARDOUR.AutoState.Play)
	assert (control (port):automation_state () == ARDOUR.AutoState.Play, "the lane does not play")
	for event in lane:events ():iter () do
		say ("point", event.when:samples (), event.value)
	end
	bounce ("automated", true)
end

local function reopen (frames)
	local session = assert (load_session (session_dir, state_name), "cannot load the session")
	local track = session:route_by_name ("In"):to_track ()
	track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorDisk, PBD.GroupControlDisposition.NoGroup)
	local processor = track:nth_plugin (0)
	assert (not processor:isnil (), "the session holds no plug-in")
	local plugin = processor:to_insert ():plugin (0)
	for p = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (p) and plugin:parameter_is_input (p) then
			local parameter = Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, p)
			local control = processor:to_insert ():to_automatable ():automation_control (parameter, false)
			say ("control", p, control:get_value (), plugin:parameter_label (p))
		end
	end
	sleep (0.3)
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), processor, true, "saved")
	assert (not region:isnil (), "the bounce made no region")
	print_files ("bounce saved", region)
end

if mode == "prepare" then
	prepare (tonumber (arg[3]))
elseif mode == "render" then
	render (arg[3], tonumber (arg[4]), tonumber (arg[5]), tonumber (arg[6]), tonumber (arg[7]))
elseif mode == "reopen" then
	reopen (tonumber (arg[3]))
else
	error ("usage: prepare SESSION_DIR FRAMES | render SESSION_DIR URI FRAMES PORT FIRST SECOND | reopen SESSION_DIR FRAMES")
end
close_session ()
say ("done")
