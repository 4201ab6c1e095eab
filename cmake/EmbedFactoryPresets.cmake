# cmake -DPRESET_DIR=<folder> -DOUTPUT=<file.cpp> -P EmbedFactoryPresets.cmake
# Writes every .vtp of the folder, in name order, as bytes into the table of FactoryPresetData.h.

file(GLOB presets "${PRESET_DIR}/*.vtp")
list(SORT presets)

set(arrays "")
set(table "")
set(index 0)
foreach(preset IN LISTS presets)
    get_filename_component(name "${preset}" NAME_WLE)
    file(READ "${preset}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    # Sixteen bytes a line.
    set(bytes "")
    set(offset 0)
    while(offset LESS hexLength)
        string(SUBSTRING "${hex}" ${offset} 32 line)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," line "${line}")
        string(APPEND bytes "    ${line}\n")
        math(EXPR offset "${offset} + 32")
    endwhile()
    string(APPEND arrays "const unsigned char preset${index}[] = {\n${bytes}};\n")
    string(REPLACE "\\" "\\\\" escaped "${name}")
    string(REPLACE "\"" "\\\"" escaped "${escaped}")
    string(APPEND table "    {u8\"${escaped}\", preset${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()

string(CONCAT content "// Generated from presets/factory by cmake/EmbedFactoryPresets.cmake: do not edit.\n\n"
    "#include \"presets/FactoryPresetData.h\"\n\nnamespace\n{\n${arrays}} // namespace\n\n"
    "namespace FactoryPresetData\n{\nconst Preset presets[] = {\n${table}};\n"
    "const int count = ${index};\n} // namespace FactoryPresetData\n")

# Written only when it changed, so that nothing recompiles for nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
    file(WRITE "${OUTPUT}" "${content}")
endif()
