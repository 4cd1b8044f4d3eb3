# Included by the host test scripts: WORK emptied and given a copy of PLUGIN, whose path is then
# `plugin`; `plugin_stem` names the instrument folder the copy reads beside it.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(plugin_name "${PLUGIN}" NAME)
get_filename_component(plugin_stem "${PLUGIN}" NAME_WE)
file(COPY "${PLUGIN}" DESTINATION "${WORK}")
set(plugin "${WORK}/${plugin_name}")
