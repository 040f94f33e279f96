# Copies the RESTinio headers named by the patches into OUT_DIR and applies the patches.
# -DSOURCE_INCLUDE=/usr/include/restinio -DPATCH_DIR=... -DOUT_DIR=... -DPATCH=/usr/bin/patch
file(GLOB patches "${PATCH_DIR}/*.patch")
list(SORT patches)
file(REMOVE_RECURSE "${OUT_DIR}")
foreach(p IN LISTS patches)
  file(STRINGS "${p}" targets REGEX "^\\+\\+\\+ b/")
  foreach(t IN LISTS targets)
    string(REGEX REPLACE "^\\+\\+\\+ b/([^\t ]+).*" "\\1" rel "${t}")
    # The whole folder: its headers include their neighbours by relative path.
    get_filename_component(reldir "${rel}" DIRECTORY)
    if(NOT EXISTS "${OUT_DIR}/restinio/${rel}")
      if(NOT EXISTS "${SOURCE_INCLUDE}/${rel}")
        message(FATAL_ERROR "RESTinio patch ${p}: ${SOURCE_INCLUDE}/${rel} does not exist")
      endif()
      file(GLOB siblings "${SOURCE_INCLUDE}/${reldir}/*")
      file(COPY ${siblings} DESTINATION "${OUT_DIR}/restinio/${reldir}")
    endif()
  endforeach()
  execute_process(
    COMMAND "${PATCH}" -p1 --forward --batch --no-backup-if-mismatch -r - -d "${OUT_DIR}/restinio" -i "${p}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "RESTinio patch ${p} does not apply:\n${out}")
  endif()
endforeach()
