# The factory presets inside the plug-in: presets/factory/*.vtp (what vortrel-factory-presets
# writes) compiled byte for byte into a source file, so that the files are their one source.

set(VORTREL_FACTORY_PRESET_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFactoryPresets.cmake")

# Sets `out_var` to the generated source file, regenerated whenever a preset file changes.
function(vortrel_factory_preset_data out_var)
    file(GLOB presets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/presets/factory/*.vtp")
    list(SORT presets)
    set(output "${PROJECT_BINARY_DIR}/generated/FactoryPresetData.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DPRESET_DIR=${PROJECT_SOURCE_DIR}/presets/factory -DOUTPUT=${output}
                -P "${VORTREL_FACTORY_PRESET_SCRIPT}"
        DEPENDS ${presets} "${VORTREL_FACTORY_PRESET_SCRIPT}"
        COMMENT "Embedding the factory presets"
        VERBATIM)
    set(${out_var} "${output}" PARENT_SCOPE)
endfunction()
