# csect_colour_data(OUTPUT): the rule that writes OUTPUT, the C++ source
# holding the files of this folder (embed.cmake), again whenever one changes.
set(CSECT_COLOUR_DATA_DIR ${CMAKE_CURRENT_LIST_DIR})
function(csect_colour_data output)
  file(GLOB inputs CONFIGURE_DEPENDS ${CSECT_COLOUR_DATA_DIR}/*.cpt)
  list(APPEND inputs ${CSECT_COLOUR_DATA_DIR}/names.txt)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DDIR=${CSECT_COLOUR_DATA_DIR} -DOUTPUT=${output} -P ${CSECT_COLOUR_DATA_DIR}/embed.cmake
    DEPENDS ${inputs} ${CSECT_COLOUR_DATA_DIR}/embed.cmake
    COMMENT "Embedding the colour maps of data/colour")
endfunction()
