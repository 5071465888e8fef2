-- The stock list less the device monitors (ALSA with its device
-- reservation on the session bus, V4L2, libcamera): a private server has no
-- devices of its own; the simulated loudspeaker brings its sink and source.
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
load_script("suspend-node.lua")
