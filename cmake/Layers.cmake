# The folders of src/, lowest first. A folder may use itself, the folders
# named after its colon, and whatever those may use; nothing above it.
# CMakeLists.txt links each folder's library to exactly the libraries named
# here, and CheckLayers.cmake reads every quoted include of src/ against the
# same table, so a header-only include that runs back up fails too.
set(VELOTUNE_LAYERS
  "model:"
  "ports:"
  "protocol: model"
  "engine: protocol ports"
  "sequences: engine"
  "device: sequences"
  "sim: protocol ports"
  "eq: model"
  "graph/math: model"
  "audio:"
  "measure: audio graph/math"
  "sim/audio: graph/math"
  "sim/pipewire: sim/audio"
  "fit: eq graph/math"
  "tune: measure fit engine"
  "graph/view: graph/math eq"
  "widgets: model"
  "pages: widgets graph/view"
  "view: pages device fit measure tune"
  "app: view sim")

# The folders `folder` names after its colon.
function(velotune_layer_uses folder out)
  foreach(entry IN LISTS VELOTUNE_LAYERS)
    if(entry MATCHES "^([^:]+):(.*)$" AND CMAKE_MATCH_1 STREQUAL folder)
      string(STRIP "${CMAKE_MATCH_2}" uses)
      string(REGEX REPLACE "[ \t]+" ";" uses "${uses}")
      set(${out} "${uses}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "src/${folder} is not in the layer table (cmake/Layers.cmake)")
endfunction()

# The library of a folder: velotune_ and the folder, "/" made "_".
function(velotune_layer_target folder out)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "velotune_${name}" PARENT_SCOPE)
endfunction()
