# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree, before the
# Debian package is made of it: the man pages and the changelog compressed
# as Debian wants them (gzip -9n: the most compression, no timestamp), the
# copyright file, the lintian override, and every directory 0755 and every
# file added here 0644, whatever the umask of the build.

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${prefix}/share/doc/${CPACK_PACKAGE_NAME}")
set(packaging "${CPACK_CSECT_PACKAGING_DIR}")
find_program(CSECT_GZIP gzip)
if(NOT CSECT_GZIP)
  message(FATAL_ERROR "gzip not found: the package's man pages and changelog are compressed with it")
endif()

function(gzip_in_place file)
  execute_process(COMMAND "${CSECT_GZIP}" -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed (${rc})")
  endif()
endfunction()

set(plain OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(GLOB man_pages "${prefix}/share/man/man*/*.[1-9]")
foreach(page IN LISTS man_pages)
  gzip_in_place("${page}")
endforeach()

file(MAKE_DIRECTORY "${doc}" "${prefix}/share/lintian/overrides")
file(COPY "${packaging}/copyright" DESTINATION "${doc}" FILE_PERMISSIONS ${plain})
configure_file("${packaging}/changelog.in" "${doc}/changelog" @ONLY)
file(CHMOD "${doc}/changelog" PERMISSIONS ${plain})
gzip_in_place("${doc}/changelog")
configure_file("${packaging}/lintian-overrides" "${prefix}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY)
file(CHMOD "${prefix}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" PERMISSIONS ${plain})

# install() sets the modes of the files it installs, not of the directories it
# makes for them: those follow the umask (drwxrwxrwx under umask 000).
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
