# The network share of the end-to-end tests and the benchmark: a FUSE server
# of our own (libfuse3, Debian libfuse3-dev), and the code that mounts it for
# a test. Included by tests/ and bench/. Without fuse3 the server is not
# built and the mount says so, so that what uses it can skip.
include_guard(GLOBAL)
set(NILFILE_SHARE_FS_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
endif()

add_library(nilfile_share_mount STATIC ${NILFILE_SHARE_FS_DIR}/share_mount.cpp)
target_include_directories(nilfile_share_mount PUBLIC ${NILFILE_SHARE_FS_DIR}/..)
target_link_libraries(nilfile_share_mount PUBLIC nilfile_build_flags)

if(FUSE3_FOUND)
  add_executable(nilfile_share_fs
    ${NILFILE_SHARE_FS_DIR}/share_fs.cpp ${NILFILE_SHARE_FS_DIR}/server_options.cpp
    ${NILFILE_SHARE_FS_DIR}/inode_table.cpp ${NILFILE_SHARE_FS_DIR}/reply_delay.cpp
    ${NILFILE_SHARE_FS_DIR}/fault_plan.cpp ${NILFILE_SHARE_FS_DIR}/pass_through.cpp
    ${NILFILE_SHARE_FS_DIR}/init_reply.cpp)
  target_include_directories(nilfile_share_fs PRIVATE ${NILFILE_SHARE_FS_DIR}/..)
  find_package(Threads REQUIRED)
  target_link_libraries(nilfile_share_fs PRIVATE nilfile_build_flags PkgConfig::FUSE3 Threads::Threads)
  target_compile_definitions(nilfile_share_mount PUBLIC NILFILE_SHARE_FS_BINARY="$<TARGET_FILE:nilfile_share_fs>")
  add_dependencies(nilfile_share_mount nilfile_share_fs)
else()
  message(WARNING "fuse3 (pkg-config module fuse3, Debian package libfuse3-dev) was not found: "
                  "no network share for the tests and the benchmark")
  target_compile_definitions(nilfile_share_mount PUBLIC NILFILE_SHARE_FS_BINARY="")
endif()
