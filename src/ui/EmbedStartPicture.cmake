# Runs the content kit for the start dialog's picture and writes its bytes as a C++ array.
# A kit that cannot make it leaves the array empty (the dialog then shows an empty frame).
file(MAKE_DIRECTORY ${OUT_DIR})
file(REMOVE ${OUT_DIR}/startdlg.png)
execute_process(COMMAND ${TOOL} --only startdlg.png ${OUT_DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
set(hex "")
if(rc EQUAL 0 AND EXISTS ${OUT_DIR}/startdlg.png)
  file(READ ${OUT_DIR}/startdlg.png hex HEX)
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT_DIR}/qarStartDialogPicture.cpp.new
"// Made at build time from the content kit's startdlg.png.\n#include <cstddef>\n\
extern const unsigned char qarStartDialogPicture[] = {\n${bytes}0};\n\
extern const size_t qarStartDialogPictureSize = sizeof(qarStartDialogPicture) - 1;\n")
file(COPY_FILE ${OUT_DIR}/qarStartDialogPicture.cpp.new ${OUT_DIR}/qarStartDialogPicture.cpp ONLY_IF_DIFFERENT)
