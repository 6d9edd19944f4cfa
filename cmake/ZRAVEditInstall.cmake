# The CMake package: find_package(ZRAVEdit CONFIG) gives ZRAVEdit::bridge, ZRAVEdit::scenelib, ...
include(CMakePackageConfigHelpers)
set(ZRAVEDIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZRAVEdit)
install(EXPORT ZRAVEditTargets NAMESPACE ZRAVEdit:: DESTINATION ${ZRAVEDIT_CMAKE_DIR})
configure_package_config_file(cmake/ZRAVEditConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/ZRAVEditConfig.cmake
    INSTALL_DESTINATION ${ZRAVEDIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZRAVEditConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/ZRAVEditConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/ZRAVEditConfigVersion.cmake
    DESTINATION ${ZRAVEDIT_CMAKE_DIR})
