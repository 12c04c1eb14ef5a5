# Makes the one-file page: the template's markers replaced by the stylesheet,
# the module's script (the wasm already inside it) and the page's script.
# cmake -DTEMPLATE=... -DMODULE=... -DVERSION=... -DOUTPUT=... -P inline_page.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(dir ${TEMPLATE} DIRECTORY)
file(READ ${TEMPLATE} page)
file(READ ${dir}/explorer.css css)
file(READ ${dir}/explorer.js js)
# The netCDF-4 source's helpers (a box of values and its windows), which the
# page shares with the worker.
file(READ ${dir}/hdf5_source.js hdf5_source)
string(PREPEND js "${hdf5_source}\n")
file(READ ${MODULE} module)
# The HDF5 worker (h5wasm and the netCDF-4 source), kept as text in the page
# and started from a Blob; none in a build without it.
set(worker "")
if(DEFINED WORKER AND EXISTS "${WORKER}")
  file(READ ${WORKER} worker)
endif()
# A script's text must not hold "</script": the module is base64 and code,
# but check rather than trust.
foreach(part module js worker)
  string(FIND "${${part}}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${part} holds </script: it cannot be inlined")
  endif()
endforeach()
# string(REPLACE) treats nothing in the replacement specially.
string(REPLACE "/*CSECT-CSS*/" "${css}" page "${page}")
string(REPLACE "/*CSECT-HDF5-WORKER*/" "${worker}" page "${page}")
string(REPLACE "/*CSECT-MODULE*/" "${module}" page "${page}")
string(REPLACE "/*CSECT-PAGE*/" "${js}" page "${page}")
string(REPLACE "CSECT-VERSION" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
