# Writes OUTPUT, a C++ source that holds the text of each colour file of
# this folder (see src/plot/colour_data.hpp), so that csect-plot and the
# explorer page have the same built-in maps without reading files at run
# time. Run as: cmake -DDIR=data/colour -DOUTPUT=colour_data.cpp -P embed.cmake
# names.txt and every CPT file, in name order.
file(GLOB maps RELATIVE ${DIR} ${DIR}/*.cpt)
list(SORT maps)
set(files names.txt ${maps})
set(text "// Made by data/colour/embed.cmake from the files of data/colour: do not edit.\n")
string(APPEND text "#include \"plot/colour_data.hpp\"\n\nnamespace csect::plot {\n\nnamespace {\n")
string(APPEND text "constexpr EmbeddedText kFiles[] = {\n")
foreach(f IN LISTS files)
  file(READ ${DIR}/${f} body)
  string(APPEND text "    {\"${f}\", R\"colour(${body})colour\"},\n")
endforeach()
string(APPEND text "};\n}  // namespace\n\n")
string(APPEND text "std::string_view embedded_colour_data(std::string_view name) {\n")
string(APPEND text "  for (const EmbeddedText& f : kFiles) {\n    if (f.name == name) return f.text;\n  }\n  return {};\n}\n\n")
string(APPEND text "}  // namespace csect::plot\n")
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
