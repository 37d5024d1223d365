# The static Qt's JPEG plug-in links Qt's bundled libjpeg, and the paint layer
# links the libjpeg-turbo that scripts/windows/build-jpeg.sh builds. In one
# static program the two copies share their symbol names, so the linker takes
# some members from each: the plug-in's calls then land in the other copy
# ("Wrong JPEG library version: library is 62, caller expects 80", and a
# crash reading a thumbnail). The plug-in gets ours instead, built with the
# same libjpeg 8 interface Qt's was.
get_target_property(lp_qjpeg_deps Qt5::QJpegPlugin INTERFACE_LINK_LIBRARIES)
string(REGEX REPLACE "[^;<>]*libqtlibjpeg\\.a" "${JPEG_LIBRARIES}" lp_qjpeg_deps "${lp_qjpeg_deps}")
if(NOT lp_qjpeg_deps MATCHES "libqtlibjpeg")
  set_target_properties(Qt5::QJpegPlugin PROPERTIES INTERFACE_LINK_LIBRARIES "${lp_qjpeg_deps}")
else()
  message(FATAL_ERROR "Qt's JPEG plug-in still links Qt's own libjpeg")
endif()
